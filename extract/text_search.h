// Searching UTF-16 text: exact finds of a unit or a text, case-insensitive
// search and replace through UpperTable(), and the ASCII-folded find of the
// wildcard patterns. The scans test eight code units at a time where the
// processor offers it (SSE2), and allocate nothing.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvell::extract {

inline constexpr std::size_t kNotFound = std::u16string_view::npos;

// 0-based index of the first `unit` at or after `from`, or kNotFound.
std::size_t FindUnit(std::u16string_view haystack, char16_t unit, std::size_t from = 0);

// 0-based index of the first unit at or after `from` that is one of `units`
// (at most four), or kNotFound.
std::size_t FindAnyUnit(std::u16string_view haystack, std::u16string_view units,
                        std::size_t from = 0);

// Calls visit(i) for each index i >= from, in order, whose unit is one of
// `units` (one to four). visit returns the index to go on from, above i,
// or kNotFound to stop. For passes that stop at many places of a text (each
// tag, each line): sixteen units are tested at once and each place costs a
// bit of the result, where a search per place would set up its scan again.
// visit may rewrite the text below the index it returns.
template <typename Visit>
void ForEachUnitOf(std::u16string_view text, std::u16string_view units, std::size_t from,
                   Visit&& visit);
// The same for a set written as a literal, whose tests are unrolled.
template <std::size_t N, typename Visit>
requires(N >= 2 && N <= 5) void ForEachUnitOf(std::u16string_view text, const char16_t (&units)[N],
                                              std::size_t from, Visit&& visit);

// 0-based index of the first occurrence of `needle` (exact, case-sensitive)
// at or after `from`, or kNotFound; an empty needle is found at `from` when
// from <= size. The same as std::u16string_view::find.
std::size_t FindText(std::u16string_view haystack, std::u16string_view needle,
                     std::size_t from = 0);

// 0-based index of the first occurrence at or after `from` of `lower_needle`,
// which holds no ASCII capital, in the text with its ASCII capitals A-Z
// lowered; kNotFound when there is none. An empty needle is found at `from`
// when from <= size.
std::size_t FindAsciiFolded(std::u16string_view haystack, std::u16string_view lower_needle,
                            std::size_t from = 0);

// A case-insensitive needle, prepared once for many searches: the needle
// upper-cased through UpperTable() and the code units that upper-case to its
// first unit. Keeps a view of nothing: the needle is copied.
class CaselessNeedle {
 public:
  explicit CaselessNeedle(std::u16string_view needle);
  // 0-based index of the first q >= from at which every unit of the text
  // upper-cases to the needle's, or kNotFound. An empty needle is found at
  // `from` when from <= size.
  std::size_t FindIn(std::u16string_view haystack, std::size_t from = 0) const;
  std::size_t size() const { return upper_.size(); }

 private:
  std::u16string upper_;
  // The preimages of upper_[0] and upper_[1] (at most four units each), or
  // empty: each start is then tried through the table.
  std::u16string first_units_;
  std::u16string second_units_;  // empty also when first_units_ is
};

// True when PosText would find any of `needles` (each of two units or more)
// in `haystack`: one scan for all of them, where each PosText would scan on
// its own. At most four needles.
bool ContainsAnyText(std::u16string_view haystack,
                     std::initializer_list<std::u16string_view> needles);

// 1-based position of the first occurrence of `needle` in `haystack` at or
// after `start`, comparing code units through UpperTable(); 0 when there is
// none, when the haystack is empty or when start <= 0. An empty needle gives
// start.
int PosText(std::u16string_view needle, std::u16string_view haystack, int start = 1);

// `text` with every occurrence of `old_text` replaced by `new_text`, ignoring
// case (per code unit through UpperTable()). An empty old_text changes nothing.
std::u16string ReplaceTextAll(std::u16string_view text, std::u16string_view old_text,
                              std::u16string_view new_text);

// 0-based index of the first element equal to `text` ignoring ASCII case, or -1.
int IndexOfText(const std::u16string& text, const std::vector<std::u16string>& items);

namespace internal {

// ForEachUnitOf over units[0, count), count 1 to 4; Count is the count when
// it is known where the call is written (its tests are then unrolled), or 0.
template <std::size_t Count, typename Visit>
void ForEachUnitOfSet(std::u16string_view text, const char16_t* units, std::size_t count,
                      std::size_t from, Visit&& visit) {
  const char16_t* s = text.data();
  const std::size_t n = text.size();
  if constexpr (Count != 0) count = Count;
  std::size_t pos = from;
#if defined(__SSE2__)
  __m128i wanted[4];
  for (std::size_t k = 0; k < 4; ++k)
    wanted[k] = _mm_set1_epi16(static_cast<short>(units[k < count ? k : 0]));
  while (pos + 16 <= n) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos + 8));
    __m128i hit_low = _mm_cmpeq_epi16(low, wanted[0]);
    __m128i hit_high = _mm_cmpeq_epi16(high, wanted[0]);
    for (std::size_t k = 1; k < count; ++k) {
      hit_low = _mm_or_si128(hit_low, _mm_cmpeq_epi16(low, wanted[k]));
      hit_high = _mm_or_si128(hit_high, _mm_cmpeq_epi16(high, wanted[k]));
    }
    // One bit per unit.
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(hit_low, hit_high)));
    std::size_t next = pos + 16;
    while (mask != 0) {
      const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctz(mask));
      const std::size_t after = visit(at);
      if (after == kNotFound) return;
      if (after >= pos + 16) {
        next = after;
        break;
      }
      mask &= ~0u << (after - pos);
    }
    pos = next;
  }
#endif
  while (pos < n) {
    bool hit = false;
    for (std::size_t k = 0; k < count; ++k) hit = hit || s[pos] == units[k];
    if (!hit) {
      ++pos;
      continue;
    }
    pos = visit(pos);
    if (pos == kNotFound) return;
  }
}

}  // namespace internal

template <typename Visit>
void ForEachUnitOf(std::u16string_view text, std::u16string_view units, std::size_t from,
                   Visit&& visit) {
  if (units.empty()) return;
  internal::ForEachUnitOfSet<0>(text, units.data(), units.size() < 4 ? units.size() : 4, from,
                                visit);
}

template <std::size_t N, typename Visit>
requires(N >= 2 && N <= 5) void ForEachUnitOf(std::u16string_view text, const char16_t (&units)[N],
                                              std::size_t from, Visit&& visit) {
  internal::ForEachUnitOfSet<N - 1>(text, units, N - 1, from, visit);
}

}  // namespace orvell::extract
