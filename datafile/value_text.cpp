#include "datafile/value_text.h"

#include <charconv>
#include <cmath>
#include <limits>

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

template <typename F>
bool ParseFloat(std::u16string_view text, F& out) {
  std::string s;
  if (!Narrow(text, s) || s.empty()) return false;
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  F value{};
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return false;
  out = value;
  return true;
}

}  // namespace

std::u16string IntegerToText(int32_t value) {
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
  if (ec != std::errc() || ptr != end) return false;
  out = value;
  return true;
}

std::u16string DoubleToText(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Widen(buf, r.ptr);
}

bool TextToDouble(std::u16string_view text, double& out) { return ParseFloat(text, out); }

std::u16string ExtendedToText(long double value) {
  char buf[128];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Widen(buf, r.ptr);
}

bool TextToExtended(std::u16string_view text, long double& out) { return ParseFloat(text, out); }

std::u16string BooleanToText(bool value) { return value ? u"-1" : u"0"; }

bool TextToBoolean(std::u16string_view text, bool& out) {
  double number = 0;
  if (TextToDouble(text, number) && !std::isnan(number)) {
    out = number != 0;
    return true;
  }
  std::string s;
  if (!Narrow(text, s)) return false;
  for (char& c : s) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  if (s == "true") {
    out = true;
    return true;
  }
  if (s == "false") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace orvell::datafile
