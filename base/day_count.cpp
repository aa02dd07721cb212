#include "base/day_count.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace orvell {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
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

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return (m == 2 && leap) ? 29 : kDays[m - 1];
}

}  // namespace

void DayCountDate(int64_t day, int& year, int& month, int& dayOfMonth) {
  CivilFromDays(day + kEpoch, year, month, dayOfMonth);
}

bool EncodeDayCount(const DayCountParts& p, double& out) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 ||
      p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999) {
    return false;
  }
  const double date = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) - kEpoch);
  const int64_t ms = ((p.Hour * 60LL + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  const double time = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  out = date >= 0 ? date + time : date - time;
  return true;
}

bool DecodeDayCount(double dayCount, DayCountParts& parts) {
  if (!std::isfinite(dayCount)) return false;
  if (dayCount < static_cast<double>(kFirstDay) - 1 ||
      dayCount > static_cast<double>(kLastDay) + 1) {
    return false;
  }
  int64_t date = static_cast<int64_t>(std::trunc(dayCount));
  int64_t ms = std::llround(std::fabs(dayCount - static_cast<double>(date)) *
                            static_cast<double>(kMsPerDay));
  if (ms >= kMsPerDay) {  // rounded up to the next midnight
    ms -= kMsPerDay;
    date += dayCount < 0 ? -1 : 1;
  }
  // Between -1 and 0 the integral part is 0, so those values read as times
  // of day 0 (-0.25 and 0.25 are both 1899-12-30 06:00).
  if (date < kFirstDay || date > kLastDay) return false;
  CivilFromDays(date + kEpoch, parts.Year, parts.Month, parts.Day);
  parts.Hour = static_cast<int>(ms / 3600000);
  parts.Minute = static_cast<int>(ms / 60000 % 60);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.Millisecond = static_cast<int>(ms % 1000);
  return true;
}

double DayCountFromTimePoint(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  int64_t secs = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  DayCountParts p{local.tm_year + 1900,  local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,         local.tm_min,     std::min(local.tm_sec, 59),
                  static_cast<int>(rest)};
  double out = 0;
  EncodeDayCount(p, out);
  return out;
}

double NowDayCount() { return DayCountFromTimePoint(std::chrono::system_clock::now()); }

bool TimePointFromDayCount(double dayCount, std::chrono::system_clock::time_point& out) {
  DayCountParts p;
  if (!DecodeDayCount(dayCount, p)) return false;
  std::tm local{};
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  out = std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(p.Millisecond);
  return true;
}

std::u16string DayCountToText(double dayCount) {
  DayCountParts p;
  if (!DecodeDayCount(dayCount, p)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                p.Hour, p.Minute, p.Second, p.Millisecond);
  std::u16string text;
  for (const char* c = buf; *c; ++c) text.push_back(static_cast<char16_t>(*c));
  return text;
}

bool DayCountFromText(std::u16string_view text, double& out) {
  // yyyy-mm-dd hh:nn:ss.zzz
  static constexpr std::u16string_view kShape = u"0000-00-00 00:00:00.000";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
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

}  // namespace orvell
