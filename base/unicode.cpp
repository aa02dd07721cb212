#include "base/unicode.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvell {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one UTF-8 sequence at `i`. On success stores the code point, advances
// `i` and returns true. On failure advances `i` past the maximal invalid
// subsequence (at least one byte) and returns false.
bool DecodeOne(std::string_view s, size_t& i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  int len;
  char32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return false;
  }
  size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return false;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    const unsigned char min = (k == 1) ? lo : 0x80;
    const unsigned char max = (k == 1) ? hi : 0xBF;
    if (b < min || b > max) {
      i = j;
      return false;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i = j;
  cp = c;
  return true;
}

// One unit at in[i] written at p; returns the units taken (2 for a
// surrogate pair) and advances p.
inline size_t EncodeOne(const char16_t* in, size_t i, size_t n, char* __restrict& p) {
  const char16_t u = in[i];
  if (u < 0x80) {
    *p++ = static_cast<char>(u);
  } else if (u >= 0x800 && (u < 0xD800 || u > 0xDFFF)) {
    p[0] = static_cast<char>(0xE0 | (u >> 12));
    p[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    p[2] = static_cast<char>(0x80 | (u & 0x3F));
    p += 3;
  } else if (u < 0x800) {
    p[0] = static_cast<char>(0xC0 | (u >> 6));
    p[1] = static_cast<char>(0x80 | (u & 0x3F));
    p += 2;
  } else if (IsHigh(u) && i + 1 < n && IsLow(in[i + 1])) {
    // A surrogate pair: 4 bytes for 2 units, within the 6 reserved.
    const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00);
    p[0] = static_cast<char>(0xF0 | (c >> 18));
    p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    p[3] = static_cast<char>(0x80 | (c & 0x3F));
    p += 4;
    return 2;
  } else {  // a lone surrogate
    p[0] = static_cast<char>(0xE0 | (kReplacement >> 12));
    p[1] = static_cast<char>(0x80 | ((kReplacement >> 6) & 0x3F));
    p[2] = static_cast<char>(0x80 | (kReplacement & 0x3F));
    p += 3;
  }
  return 1;
}

#if defined(__SSE2__)
// Four units' three-byte sequences, each in the low three bytes of a 32-bit
// lane, stored one after another: each store's fourth byte is overwritten by
// the next (or lies in the room the caller leaves).
inline void StoreTriples(__m128i lanes, char* p) {
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(lanes));
  const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
  const uint32_t words[4] = {static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32),
                             static_cast<uint32_t>(high), static_cast<uint32_t>(high >> 32)};
  for (int k = 0; k < 4; ++k) std::memcpy(p + 3 * k, &words[k], 4);
}
#endif

}  // namespace

size_t EncodeUtf8(std::u16string_view text, char* out) {
  // Written through a raw pointer into a buffer sized for the worst case
  // (3 bytes per unit): this runs over every page the import converts, whose
  // units come in runs of ASCII and of three-byte Chinese. Up to eight
  // units of one of those kinds are encoded at once; any other unit, one by
  // one.
  const char16_t* __restrict in = text.data();
  char* __restrict p = out;
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i top5 = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i six = _mm_set1_epi16(0x3F);
  const __m128i lead = _mm_set1_epi16(0xE0);
  const __m128i trail = _mm_set1_epi16(0x80);
  // A block's leading run of ASCII or of three-byte units is written with
  // the whole block's stores, and the output goes on after the run: what
  // the stores wrote beyond it is written over. The three-byte stores reach
  // one byte past the block's 24: 8 units need 24 bytes of the 3 per unit
  // reserved, and the ninth unit's room holds the extra byte.
  while (i + 9 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Two mask bits per unit; the run is the set bits from the lowest.
    const auto ascii =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, notAscii), zero)));
    if ((ascii & 1u) != 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
      // A whole block (the common case) keeps the step constant.
      const size_t run = ascii == 0xFFFFu ? 8 : static_cast<size_t>(__builtin_ctz(~ascii)) / 2;
      p += run;
      i += run;
      continue;
    }
    const __m128i top = _mm_and_si128(v, top5);
    const auto other = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi16(top, zero), _mm_cmpeq_epi16(top, surrogate))));
    if ((other & 1u) == 0) {
      const __m128i b0 = _mm_or_si128(lead, _mm_srli_epi16(v, 12));
      const __m128i b1 = _mm_or_si128(trail, _mm_and_si128(_mm_srli_epi16(v, 6), six));
      const __m128i b2 = _mm_or_si128(trail, _mm_and_si128(v, six));
      const __m128i first = _mm_or_si128(b0, _mm_slli_epi16(b1, 8));
      StoreTriples(_mm_unpacklo_epi16(first, b2), p);
      StoreTriples(_mm_unpackhi_epi16(first, b2), p + 12);
      const size_t run = other == 0 ? 8 : static_cast<size_t>(__builtin_ctz(other)) / 2;
      p += 3 * run;
      i += run;
      continue;
    }
    i += EncodeOne(in, i, n, p);
  }
#endif
  while (i < n) i += EncodeOne(in, i, n, p);
  return static_cast<size_t>(p - out);
}

std::string ToUtf8(std::u16string_view text) {
  std::string out(MaxUtf8Size(text.size()), '\0');
  out.resize(EncodeUtf8(text, out.data()));
  return out;
}

std::u16string FromUtf8(std::string_view bytes) {
  // At most one unit per byte (a 4-byte sequence gives 2 units).
  std::u16string out(bytes.size(), u'\0');
  char16_t* p = out.data();
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      *p++ = b;
      ++i;
      continue;
    }
    char32_t cp;
    if (!DecodeOne(bytes, i, cp)) cp = kReplacement;
    if (cp < 0x10000) {
      *p++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *p++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *p++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

bool FromUtf8Strict(std::string_view bytes, std::u16string& out) {
  out.clear();
  std::u16string result;
  result.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    if (!DecodeOne(bytes, i, cp)) return false;
    AppendUtf16(result, cp);
  }
  out = std::move(result);
  return true;
}

bool IsValidUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHigh(text[i])) {
      if (i + 1 >= text.size() || !IsLow(text[i + 1])) return false;
      ++i;
    } else if (IsLow(text[i])) {
      return false;
    }
  }
  return true;
}

std::filesystem::path PathFromText(std::u16string_view text) {
  return std::filesystem::path(ToUtf8(text));
}

std::u16string TextFromPath(const std::filesystem::path& path) { return FromUtf8(path.native()); }

}  // namespace orvell
