#include "extract/text_search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "extract/upper_table.h"

namespace orvell::extract {
namespace {

// The first index in [from, end) whose unit is one of units[0..count), count
// 1 to 4; `end` when there is none.
size_t ScanAny(const char16_t* s, size_t from, size_t end, const char16_t* units, size_t count) {
  size_t i = from;
  // The unit is often near (the next tag, the next line): the first few
  // places are looked at one by one before the vectors are set up.
  for (const size_t near = std::min(end, from + 8); i < near; ++i) {
    for (size_t k = 0; k < count; ++k)
      if (s[i] == units[k]) return i;
  }
#if defined(__SSE2__)
  if (count == 1) {
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(units[0]));
    for (; i + 8 <= end; i += 8) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const unsigned mask =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted)));
      if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
  } else {
    __m128i wanted[4];
    for (size_t k = 0; k < 4; ++k)
      wanted[k] = _mm_set1_epi16(static_cast<short>(units[k < count ? k : 0]));
    for (; i + 8 <= end; i += 8) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i hit = _mm_cmpeq_epi16(block, wanted[0]);
      hit = _mm_or_si128(hit, _mm_cmpeq_epi16(block, wanted[1]));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi16(block, wanted[2]));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi16(block, wanted[3]));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
  }
#endif
  for (; i < end; ++i) {
    for (size_t k = 0; k < count; ++k)
      if (s[i] == units[k]) return i;
  }
  return end;
}

#if defined(__SSE2__)
// ScanPair's vector part: true with q at the first pair from q in whole
// blocks of eight before `last`; false with q at the first index no block
// covers when none is. Sets hold NF and NS units, the given ones repeated
// to fill them.
template <size_t NF, size_t NS>
bool ScanPairBlocks(const char16_t* s, size_t& q, size_t last, const char16_t* firsts, size_t nf,
                    const char16_t* seconds, size_t ns, size_t gap) {
  __m128i first[NF], second[NS];
  for (size_t k = 0; k < NF; ++k) first[k] = _mm_set1_epi16(static_cast<short>(firsts[k % nf]));
  for (size_t k = 0; k < NS; ++k) second[k] = _mm_set1_epi16(static_cast<short>(seconds[k % ns]));
  for (; q + 8 <= last; q += 8) {
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q + gap));
    __m128i hit1 = _mm_cmpeq_epi16(at, first[0]);
    __m128i hit2 = _mm_cmpeq_epi16(after, second[0]);
    for (size_t k = 1; k < NF; ++k) hit1 = _mm_or_si128(hit1, _mm_cmpeq_epi16(at, first[k]));
    for (size_t k = 1; k < NS; ++k) hit2 = _mm_or_si128(hit2, _mm_cmpeq_epi16(after, second[k]));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hit1, hit2)));
    if (mask != 0) {
      q += static_cast<size_t>(__builtin_ctz(mask)) / 2;
      return true;
    }
  }
  return false;
}
#endif

// The first index q in [from, last) whose unit is one of firsts[0..nf) and
// whose unit `gap` places on (the next one by default) is one of
// seconds[0..ns), nf and ns 1 to 4; `last` when there is none. The caller
// guarantees last + gap - 1 < the text's size, so s[q + gap] is always
// there. Two units rule out far more places than one: a "<" is common in a
// page, a "<" before "?" is not; a needle's first and last units rule out
// more than its first two ("\r\n" starts every line, "\r\n\r\n" few).
size_t ScanPair(const char16_t* s, size_t from, size_t last, const char16_t* firsts, size_t nf,
                const char16_t* seconds, size_t ns, size_t gap = 1) {
  size_t q = from;
  // As in ScanAny, the first few places one by one.
  for (const size_t near = std::min(last, from + 8); q < near; ++q) {
    bool one = false, two = false;
    for (size_t k = 0; k < nf; ++k) one = one || s[q] == firsts[k];
    for (size_t k = 0; k < ns; ++k) two = two || s[q + gap] == seconds[k];
    if (one && two) return q;
  }
#if defined(__SSE2__)
  // The common sets (one unit each, as in an exact find, or a letter in
  // both cases) test only their own units.
  const bool found =
      nf == 1 && ns == 1   ? ScanPairBlocks<1, 1>(s, q, last, firsts, 1, seconds, 1, gap)
      : nf <= 2 && ns <= 2 ? ScanPairBlocks<2, 2>(s, q, last, firsts, nf, seconds, ns, gap)
                           : ScanPairBlocks<4, 4>(s, q, last, firsts, nf, seconds, ns, gap);
  if (found) return q;
#endif
  for (; q < last; ++q) {
    bool one = false, two = false;
    for (size_t k = 0; k < nf; ++k) one = one || s[q] == firsts[k];
    for (size_t k = 0; k < ns; ++k) two = two || s[q + gap] == seconds[k];
    if (one && two) return q;
  }
  return last;
}

// The units that a folded search must find where the needle has `lower`:
// the letter in both cases, anything else as it is.
size_t AsciiFoldUnits(char16_t lower, char16_t* units) {
  units[0] = lower;
  if (lower >= u'a' && lower <= u'z') {
    units[1] = static_cast<char16_t>(lower - 32);
    return 2;
  }
  return 1;
}

}  // namespace

size_t FindUnit(std::u16string_view haystack, char16_t unit, size_t from) {
  if (from >= haystack.size()) return kNotFound;
  const size_t at = ScanAny(haystack.data(), from, haystack.size(), &unit, 1);
  return at == haystack.size() ? kNotFound : at;
}

size_t FindAnyUnit(std::u16string_view haystack, std::u16string_view units, size_t from) {
  if (from >= haystack.size() || units.empty()) return kNotFound;
  const size_t at = ScanAny(haystack.data(), from, haystack.size(), units.data(),
                            units.size() < 4 ? units.size() : 4);
  return at == haystack.size() ? kNotFound : at;
}

size_t FindText(std::u16string_view haystack, std::u16string_view needle, size_t from) {
  const size_t n = needle.size();
  if (n == 0) return from <= haystack.size() ? from : kNotFound;
  if (haystack.size() < n || from > haystack.size() - n) return kNotFound;
  const size_t last = haystack.size() - n + 1;  // first start that does not fit
  const char16_t* s = haystack.data();
  if (n == 1) {
    const size_t q = ScanAny(s, from, last, needle.data(), 1);
    return q < last ? q : kNotFound;
  }
  // Places are picked by the needle's first and last units; the units
  // between are compared after.
  const size_t gap = n - 1;
  for (size_t q = from;
       (q = ScanPair(s, q, last, needle.data(), 1, needle.data() + gap, 1, gap)) < last; ++q) {
    if (std::memcmp(s + q + 1, needle.data() + 1, (n - 2) * sizeof(char16_t)) == 0) return q;
  }
  return kNotFound;
}

size_t FindAsciiFolded(std::u16string_view haystack, std::u16string_view lower_needle,
                       size_t from) {
  const size_t n = lower_needle.size();
  if (n == 0) return from <= haystack.size() ? from : kNotFound;
  if (haystack.size() < n || from > haystack.size() - n) return kNotFound;
  const size_t last = haystack.size() - n + 1;
  const char16_t* s = haystack.data();
  char16_t first[2], second[2];
  const size_t nf = AsciiFoldUnits(lower_needle[0], first);
  if (n == 1) {
    const size_t q = ScanAny(s, from, last, first, nf);
    return q < last ? q : kNotFound;
  }
  // As in FindText, by the first and last units.
  const size_t gap = n - 1;
  const size_t ns = AsciiFoldUnits(lower_needle[gap], second);
  for (size_t q = from; (q = ScanPair(s, q, last, first, nf, second, ns, gap)) < last; ++q) {
    size_t k = 1;
    while (k < gap && AsciiLower(s[q + k]) == lower_needle[k]) ++k;
    if (k == gap) return q;
  }
  return kNotFound;
}

CaselessNeedle::CaselessNeedle(std::u16string_view needle) : upper_(needle) {
  const char16_t* up = UpperTable();
  for (char16_t& c : upper_) c = up[c];
  if (upper_.empty()) return;
  char16_t units[kMaxUpperPreimage];
  const size_t count = UpperPreimage(upper_[0], units);
  // More than four would not fit one scan: every start is then tried.
  if (count < 1 || count > 4) return;
  first_units_.assign(units, count);
  if (upper_.size() < 2) return;
  const size_t second_count = UpperPreimage(upper_[1], units);
  if (second_count >= 1 && second_count <= 4) second_units_.assign(units, second_count);
}

size_t CaselessNeedle::FindIn(std::u16string_view haystack, size_t from) const {
  const size_t n = upper_.size();
  if (n == 0) return from <= haystack.size() ? from : kNotFound;
  if (haystack.size() < n || from > haystack.size() - n) return kNotFound;
  const char16_t* up = UpperTable();
  const size_t last = haystack.size() - n + 1;
  const char16_t* s = haystack.data();
  for (size_t q = from; q < last; ++q) {
    if (!second_units_.empty()) {
      q = ScanPair(s, q, last, first_units_.data(), first_units_.size(), second_units_.data(),
                   second_units_.size());
      if (q == last) break;
    } else if (!first_units_.empty()) {
      q = ScanAny(s, q, last, first_units_.data(), first_units_.size());
      if (q == last) break;
    } else if (up[s[q]] != upper_[0]) {
      continue;
    }
    size_t k = 1;
    while (k < n && up[s[q + k]] == upper_[k]) ++k;
    if (k == n) return q;
  }
  return kNotFound;
}

bool ContainsAnyText(std::u16string_view haystack,
                     std::initializer_list<std::u16string_view> needles) {
  const char16_t* up = UpperTable();
  // The units that upper-case to the needles' first and second units; a
  // set that does not fit one scan leaves it to PosText, needle by needle.
  char16_t firsts[4], seconds[4];
  size_t nf = 0, ns = 0;
  bool fits = needles.size() <= 4;
  auto add = [&](char16_t* set, size_t& count, char16_t unit) {
    char16_t units[kMaxUpperPreimage];
    const size_t found = UpperPreimage(up[unit], units);
    for (size_t k = 0; k < found && fits; ++k) {
      if (k >= kMaxUpperPreimage) {
        fits = false;
      } else if (std::u16string_view(set, count).find(units[k]) == kNotFound) {
        if (count == 4)
          fits = false;
        else
          set[count++] = units[k];
      }
    }
  };
  for (std::u16string_view needle : needles) {
    if (needle.size() < 2) fits = false;
    if (!fits) break;
    add(firsts, nf, needle[0]);
    add(seconds, ns, needle[1]);
  }
  if (!fits) {
    for (std::u16string_view needle : needles)
      if (PosText(needle, haystack, 1) > 0) return true;
    return false;
  }
  size_t shortest = haystack.size() + 1;
  for (std::u16string_view needle : needles) shortest = std::min(shortest, needle.size());
  if (haystack.size() < shortest) return false;
  const size_t last = haystack.size() - shortest + 1;
  const char16_t* s = haystack.data();
  for (size_t q = 0; (q = ScanPair(s, q, last, firsts, nf, seconds, ns)) < last; ++q) {
    for (std::u16string_view needle : needles) {
      if (needle.size() > haystack.size() - q) continue;
      size_t k = 0;
      while (k < needle.size() && up[s[q + k]] == up[needle[k]]) ++k;
      if (k == needle.size()) return true;
    }
  }
  return false;
}

int PosText(std::u16string_view needle, std::u16string_view haystack, int start) {
  if (haystack.empty() || start <= 0) return 0;
  if (needle.empty()) return start;
  const size_t hit = CaselessNeedle(needle).FindIn(haystack, static_cast<size_t>(start) - 1);
  return hit == kNotFound ? 0 : static_cast<int>(hit + 1);
}

std::u16string ReplaceTextAll(std::u16string_view text, std::u16string_view old_text,
                              std::u16string_view new_text) {
  if (old_text.empty() || text.size() < old_text.size()) return std::u16string(text);
  const CaselessNeedle needle(old_text);
  size_t hit = needle.FindIn(text, 0);
  if (hit == kNotFound) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  size_t copied = 0;
  while (hit != kNotFound) {
    out.append(text.substr(copied, hit - copied));
    out += new_text;
    copied = hit + old_text.size();
    hit = needle.FindIn(text, copied);
  }
  out.append(text.substr(copied));
  return out;
}

int IndexOfText(const std::u16string& text, const std::vector<std::u16string>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const std::u16string& item = items[i];
    if (item.size() != text.size()) continue;
    size_t k = 0;
    while (k < text.size() && AsciiLower(item[k]) == AsciiLower(text[k])) ++k;
    if (k == text.size()) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace orvell::extract
