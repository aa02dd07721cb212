/*
 * Turns decoded column values into text, numbers and an ordering, and decodes the stored text
 * bytes themselves. The functions keep no state between calls; a value's kind decides which of its
 * fields, if any, is read. ValueText hands reals to ShortestDecimal and date-times to
 * DayCountText, which itself falls back to ShortestDecimal for counts it does not turn into a
 * date.
 */
#include "source/jet_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/day_count.h"
#include "base/little_endian.h"
#include "base/unicode.h"

namespace orvell::app {
namespace {

std::u16string ShortestDecimal(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  if (ec != std::errc()) return u"";
  return std::u16string(buf, end);
}

// "YYYY-MM-DD hh:mm:ss" of a day count (days since 1899-12-30, time of day
// as the fraction, negative counts with a positive time part).
std::u16string DayCountText(double day_count) {
  // Checked before the cast below, since converting a NaN, an infinity or a number too large for
  // long long is undefined behaviour.
  if (!std::isfinite(day_count) || std::fabs(day_count) > 3.0e6) return ShortestDecimal(day_count);
  long long day = static_cast<long long>(std::trunc(day_count));
  // The day is cut towards zero and the fraction taken without its sign: -1.25 gives day -1 and
  // 0.25 of a day, 21600 seconds, so 06:00:00 on 1899-12-29.
  long long secs = std::llround(std::fabs(day_count - static_cast<double>(day)) * 86400.0);
  // Rounding can reach a full day, as 86399.6 seconds does; without the carry the time would read
  // 24:00:00.
  if (secs >= 86400) {
    secs -= 86400;
    day += 1;
  }
  int y = 0, m = 0, d = 0;
  DayCountDate(day, y, m, d);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld", y, m, d, secs / 3600,
                secs / 60 % 60, secs % 60);
  return FromUtf8(buf);
}

}  // namespace

std::u16string DecodeJet4Text(const unsigned char* p, std::size_t n) {
  std::u16string out;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    out.reserve(n - 2);
    bool compressed = true;
    std::size_t i = 2;
    while (i < n) {
      if (p[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        out.push_back(p[i]);
        ++i;
      } else if (i + 1 < n) {
        out.push_back(DecodeFixed16(p + i));
        i += 2;
      } else {
        break;  // a lone trailing byte: damaged, dropped
      }
    }
    return out;
  }
  out.reserve(n / 2);
  // Written as i + 1 < n because n is unsigned: n - 1 would wrap around for an empty input.
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    out.push_back(DecodeFixed16(p + i));
  }
  return out;
}

int CompareForOrder(const FieldValue& a, const FieldValue& b) {
  auto rank = [](const FieldValue& v) {
    switch (v.kind) {
      case FieldValue::Kind::Null:
        return 0;
      case FieldValue::Kind::Text:
        return 2;
      case FieldValue::Kind::Binary:
        return 3;
      default:
        return 1;
    }
  };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 1) {
    double x = (a.kind == FieldValue::Kind::Integer || a.kind == FieldValue::Kind::Boolean)
                   ? static_cast<double>(a.integer)
                   : a.real;
    double y = (b.kind == FieldValue::Kind::Integer || b.kind == FieldValue::Kind::Boolean)
                   ? static_cast<double>(b.integer)
                   : b.real;
    // Two integers are compared as such, because a double cannot tell 2^53 + 1 from 2^53 and would
    // call them equal.
    if (a.kind == FieldValue::Kind::Integer && b.kind == FieldValue::Kind::Integer) {
      return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    }
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (ra == 2) return a.text < b.text ? -1 : (a.text > b.text ? 1 : 0);
  return 0;
}

// The pointer leads into `v` or `scratch`, so it is good only while that object lives and its text
// stays unchanged.
const std::u16string* ValueTextView(const FieldValue& v, std::u16string& scratch) {
  if (v.kind == FieldValue::Kind::Text) return &v.text;
  return ValueText(v, scratch) ? &scratch : nullptr;
}

bool ValueText(const FieldValue& v, std::u16string& out) {
  switch (v.kind) {
    case FieldValue::Kind::Null:
    case FieldValue::Kind::Binary:
      return false;
    case FieldValue::Kind::Text:
      out = v.text;
      return true;
    case FieldValue::Kind::Integer:
      out = FromUtf8(std::to_string(v.integer));
      return true;
    case FieldValue::Kind::Real:
      out = ShortestDecimal(v.real);
      return true;
    case FieldValue::Kind::DateTime:
      out = DayCountText(v.real);
      return true;
    case FieldValue::Kind::Boolean:
      out = v.integer ? u"True" : u"False";
      return true;
  }
  return false;
}

bool TextNumber(std::u16string_view text, double& out) {
  std::string s;
  for (char16_t c : text) {
    if (c > 0x7F) return false;
    s.push_back(static_cast<char>(c));
  }
  auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  auto last = s.find_last_not_of(" \t");
  std::string_view digits(s.data() + first, last - first + 1);
  // from_chars takes a minus sign but no plus, so "+3" is handed on as "3".
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // The number is written to `out` before the end is checked: "12a" leaves 12 there and still
  // returns false.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
         std::isfinite(out);
}

bool ValueEqualsOne(const FieldValue& value) {
  switch (value.kind) {
    case FieldValue::Kind::Integer:
      return value.integer == 1;
    case FieldValue::Kind::Real:
    case FieldValue::Kind::DateTime:
      return value.real == 1.0;
    case FieldValue::Kind::Text:
      return value.text == u"1";
    // Booleans land here as well: true is stored as -1, not 1.
    default:
      return false;
  }
}

}  // namespace orvell::app
