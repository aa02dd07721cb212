/*
 * Converts 32-bit integers to decimal UTF-16 text and back with std::to_chars and std::from_chars,
 * which work on char and ignore the locale, so text is widened on the way out and narrowed to
 * ASCII on the way in.
 */
#include "datafile/value_text.h"

#include <charconv>

namespace orvell::datafile {

namespace {

std::u16string Widen(const char* begin, const char* end) { return std::u16string(begin, end); }

// The ASCII text of `text`, or false when it holds anything else.
bool Narrow(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c > 0x7f) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

std::u16string IntegerToText(int32_t value) {
  // The longest result, "-2147483648", takes 11 characters.
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Widen(buf, r.ptr);
}

bool TextToInteger(std::u16string_view text, int32_t& out) {
  std::string s;
  if (!Narrow(text, s) || s.empty()) return false;
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  if (*begin == '+') ++begin;
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // "2147483648" fails with an out-of-range error, "1.0" because parsing stops at the dot.
  if (ec != std::errc() || ptr != end) return false;
  out = value;
  return true;
}

}  // namespace orvell::datafile
