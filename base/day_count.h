// Day-count date-times: a double holding the days since 1899-12-30 00:00
// local time, the fraction being the time of day. For dates before the epoch
// the integral part is the (negative) day and the fraction, taken as a
// positive amount, is still the time of day: -1.25 is 1899-12-29 06:00.
//
// The calendar is the proleptic Gregorian one, years 1 to 9999; times are
// resolved to the millisecond. No time-zone arithmetic happens here except in
// the functions that say "local".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvell {

struct DayCountParts {
  int year = 1899;
  int month = 12;  // 1..12
  int day = 30;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The current local date-time.
double NowDayCount();

// False (and `out` untouched) when the parts are not a valid date and time in
// years 1..9999.
bool EncodeDayCount(const DayCountParts& parts, double& out);
// False when the value is not finite or lies outside years 1..9999.
bool DecodeDayCount(double day_count, DayCountParts& parts);

// A moment as local date-time, and back. TimePointFromDayCount resolves a
// local time that a clock change made ambiguous or skipped as the C library's
// mktime does; it returns false for values DecodeDayCount refuses.
double DayCountFromTimePoint(std::chrono::system_clock::time_point when);
bool TimePointFromDayCount(double day_count, std::chrono::system_clock::time_point& out);

// The proleptic Gregorian date of a whole day of the day count (day 0 is
// 1899-12-30), without the range check of DecodeDayCount: any day within
// some millions of years gives its date, years before 1 counted
// astronomically (0 is 1 BC).
void DayCountDate(int64_t day, int& year, int& month, int& day_of_month);

// The data file's fixed text form of a date-time: "yyyy-mm-dd hh:nn:ss.zzz"
// (24-hour clock, always all fields). DayCountToText returns an empty string
// for values DecodeDayCount refuses. DayCountFromText accepts exactly that
// form and returns false for anything else. Text written by DayCountToText
// reads back as the same date-time to the millisecond.
std::u16string DayCountToText(double day_count);
bool DayCountFromText(std::u16string_view text, double& out);

// A day-count date (days since 1899-12-30 00:00, time of day as the fraction)
// as whole seconds since 1970-01-01 00:00: (date - 25569) * 86400 in extended
// precision, rounded to the nearest whole number with halves to the even
// neighbour. No time-zone conversion. Values outside the int64 range saturate.
int64_t UnixSecondsFromDayCount(double day_count);

}  // namespace orvell
