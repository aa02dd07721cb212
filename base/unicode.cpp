#include "base/unicode.h"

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

}  // namespace

size_t EncodeUtf8(std::u16string_view text, char* out) {
  // Written through a raw pointer into a buffer sized for the worst case
  // (3 bytes per unit): this runs over every page the import converts, whose
  // units are mostly ASCII or three-byte Chinese.
  const char16_t* __restrict in = text.data();
  char* __restrict p = out;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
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
      ++i;
      p[0] = static_cast<char>(0xF0 | (c >> 18));
      p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      p[3] = static_cast<char>(0x80 | (c & 0x3F));
      p += 4;
    } else {  // a lone surrogate
      p[0] = static_cast<char>(0xE0 | (kReplacement >> 12));
      p[1] = static_cast<char>(0x80 | ((kReplacement >> 6) & 0x3F));
      p[2] = static_cast<char>(0x80 | (kReplacement & 0x3F));
      p += 3;
    }
  }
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
