// ASCII-only case folding and trimming of UTF-16 text.
//
// The program folds letter case in two ways: through UpperTable() (Unicode,
// per code unit) for the case-insensitive search of the pattern notation, and
// through these ASCII-only helpers wherever a rule folds only A-Z (keys,
// addresses, file names, markers). Trimming removes every code unit at or
// below U+0020 (blanks and control characters) from both ends.
#pragma once

#include <string>
#include <string_view>

namespace orvell {

constexpr char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

constexpr bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (AsciiLower(c) >= u'a' && AsciiLower(c) <= u'z');
}

inline std::u16string AsciiLowerCopy(std::u16string s) {
  for (char16_t& c : s) c = AsciiLower(c);
  return s;
}

inline bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

inline std::u16string TrimControls(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return std::u16string(s.substr(b, e - b));
}

}  // namespace orvell
