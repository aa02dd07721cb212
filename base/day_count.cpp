/*
 * Converts between the double day count, calendar fields, fixed text, system_clock moments and
 * Unix seconds. EncodeDayCount and DecodeDayCount sit in the middle: the text and clock
 * conversions pass through DayCountParts and so share their limits of years 1 to 9999 and whole
 * milliseconds. Underneath, two integer routines turn dates into days since 1970-01-01 and back,
 * and kEpoch shifts those to the 1899-12-30 origin. UnixSecondsFromDayCount stands apart and works
 * on the number alone, without that range check.
 */
#include "base/day_count.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace orvell {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years start in March here, so the leap day falls last: 2000-02-29 is day 365 of year 1999, and
  // the result is 11016.
  y -= m <= 2;
  // Integer division truncates towards zero; the 399 makes it round down, so year -1 falls in era
  // -1 with yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The last term matters on the final day of a 400-year cycle: 146096 - 100 + 4 is 146000, which
  // / 365 gives 400, while taking off 1 more keeps the year at 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t kEpoch = DaysFromCivil(1899, 12, 30);  // day 0 of the day count
constexpr int64_t kFirstDay = DaysFromCivil(1, 1, 1) - kEpoch;
constexpr int64_t kLastDay = DaysFromCivil(9999, 12, 31) - kEpoch;

// The month must already be 1..12, as it indexes the table; EncodeDayCount tests it earlier in the
// same || chain.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return (m == 2 && leap) ? 29 : kDays[m - 1];
}

}  // namespace

void DayCountDate(int64_t day, int& year, int& month, int& day_of_month) {
  CivilFromDays(day + kEpoch, year, month, day_of_month);
}

bool EncodeDayCount(const DayCountParts& p, double& out) {
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999) {
    return false;
  }
  const double date = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) - kEpoch);
  const int64_t ms = ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  const double time = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  // Before the epoch the time is taken away from the day, so 1899-12-29 18:00 becomes -1 - 0.75 =
  // -1.75.
  out = date >= 0 ? date + time : date - time;
  return true;
}

bool DecodeDayCount(double day_count, DayCountParts& parts) {
  // NaN would pass both range comparisons below, and converting it to an integer is undefined.
  if (!std::isfinite(day_count)) return false;
  // A day of slack on each side lets the fraction through, as -693593.5 is noon of the first day;
  // the exact limits are tested on the whole day further down.
  if (day_count < static_cast<double>(kFirstDay) - 1 ||
      day_count > static_cast<double>(kLastDay) + 1) {
    return false;
  }
  int64_t date = static_cast<int64_t>(std::trunc(day_count));
  int64_t ms = std::llround(std::fabs(day_count - static_cast<double>(date)) *
                            static_cast<double>(kMsPerDay));
  if (ms >= kMsPerDay) {  // rounded up to the next midnight
    ms -= kMsPerDay;
    date += day_count < 0 ? -1 : 1;
  }
  // Between -1 and 0 the integral part is 0, so those values read as times
  // of day 0 (-0.25 and 0.25 are both 1899-12-30 06:00).
  if (date < kFirstDay || date > kLastDay) return false;
  CivilFromDays(date + kEpoch, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(ms / 3600000);
  parts.minute = static_cast<int>(ms / 60000 % 60);
  parts.second = static_cast<int>(ms / 1000 % 60);
  parts.millisecond = static_cast<int>(ms % 1000);
  return true;
}

double DayCountFromTimePoint(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  int64_t secs = ms / 1000;
  int64_t rest = ms % 1000;
  // Before 1970 the remainder can be negative, and a whole second is then borrowed: -250 ms
  // becomes second -1 plus 750 ms.
  if (rest < 0) {
    rest += 1000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  // A leap second may arrive as tm_sec 60, which EncodeDayCount refuses, so it is held at 59.
  DayCountParts p{local.tm_year + 1900,  local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,         local.tm_min,     std::min(local.tm_sec, 59),
                  static_cast<int>(rest)};
  double out = 0;
  EncodeDayCount(p, out);
  return out;
}

double NowDayCount() { return DayCountFromTimePoint(std::chrono::system_clock::now()); }

bool TimePointFromDayCount(double day_count, std::chrono::system_clock::time_point& out) {
  DayCountParts p;
  if (!DecodeDayCount(day_count, p)) return false;
  std::tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  // Lets mktime work out whether daylight saving time applies at that moment.
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  out = std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(p.millisecond);
  return true;
}

std::u16string DayCountToText(double day_count) {
  DayCountParts p;
  if (!DecodeDayCount(day_count, p)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                p.hour, p.minute, p.second, p.millisecond);
  std::u16string text;
  for (const char* c = buf; *c; ++c) text.push_back(static_cast<char16_t>(*c));
  return text;
}

bool DayCountFromText(std::u16string_view text, double& out) {
  // yyyy-mm-dd hh:nn:ss.zzz
  static constexpr std::u16string_view kShape = u"0000-00-00 00:00:00.000";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    // A 0 in the shape stands for any digit and every other character for itself; num relies on
    // this, as it does no checks of its own.
    if (kShape[i] == u'0' ? (text[i] < u'0' || text[i] > u'9') : text[i] != kShape[i]) {
      return false;
    }
  }
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - u'0');
    return v;
  };
  const DayCountParts p{num(0, 4),  num(5, 2),  num(8, 2), num(11, 2),
                        num(14, 2), num(17, 2), num(20, 3)};
  return EncodeDayCount(p, out);
}

int64_t UnixSecondsFromDayCount(double day_count) {
  // Extended precision (see the header); nearbyintl rounds with the current
  // mode, which the program leaves at FE_TONEAREST (halves to even).
  long double seconds = (static_cast<long double>(day_count) - 25569.0L) * 86400.0L;
  long double rounded = std::nearbyintl(seconds);
  if (std::isnan(rounded)) return 0;
  // Out-of-range values would be undefined behaviour when converted.
  constexpr long double kMax = 9223372036854775807.0L;
  constexpr long double kMin = -9223372036854775808.0L;
  // Compared with >= since a long double with fewer than 64 significant bits holds kMax as 2^63,
  // already one too large for int64_t.
  if (rounded >= kMax) return std::numeric_limits<int64_t>::max();
  if (rounded <= kMin) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

}  // namespace orvell
