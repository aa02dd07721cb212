/*
 * Pins the day count to known values, checks that text survives a round trip, and covers refused
 * input, local time and the conversion to Unix seconds. Known dates run through encoding,
 * formatting and parsing from one table. Doubles are compared exactly where the fractions, such as
 * 0.25 and 0.5, have an exact binary form, and with a tolerance where rounding or a running clock
 * comes in.
 */
#include "base/day_count.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace orvell {
namespace {

TEST(DayCountTest, KnownDates) {
  struct Case {
    DayCountParts parts;
    double day_count;
    const char16_t* text;
  };
  // Covers the epoch itself, a day before it and both ends of the range; -1.25 shows that the time
  // still runs forwards from midnight before the epoch.
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0, u"1899-12-30 00:00:00.000"},
      {{1899, 12, 30, 6, 0, 0, 0}, 0.25, u"1899-12-30 06:00:00.000"},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25, u"1899-12-29 06:00:00.000"},
      {{1970, 1, 1, 0, 0, 0, 0}, 25569.0, u"1970-01-01 00:00:00.000"},
      {{2000, 2, 29, 12, 0, 0, 0}, 36585.5, u"2000-02-29 12:00:00.000"},
      {{1, 1, 1, 0, 0, 0, 0}, -693593.0, u"0001-01-01 00:00:00.000"},
      {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0, u"9999-12-31 00:00:00.000"},
  };
  for (const auto& c : cases) {
    double d = 0;
    ASSERT_TRUE(EncodeDayCount(c.parts, d)) << c.day_count;
    EXPECT_EQ(d, c.day_count);
    EXPECT_EQ(DayCountToText(c.day_count), c.text);
    double back = 0;
    ASSERT_TRUE(DayCountFromText(c.text, back));
    EXPECT_EQ(back, c.day_count);
  }
}

TEST(DayCountTest, TextRoundTripsToTheMillisecond) {
  for (double d : {45000.123456789, 1.0 / 3, 36525.999999, -700.3, 2958465.9999999}) {
    double back = 0;
    ASSERT_TRUE(DayCountFromText(DayCountToText(d), back)) << d;
    // Text holds whole milliseconds, so the value may move by half of one; the extra 1e-3 ms
    // allows for rounding in the double arithmetic.
    EXPECT_LE(std::fabs(back - d) * 86400000, 0.5 + 1e-3) << d;
    // And the text of the parsed value is the same text.
    EXPECT_EQ(DayCountToText(back), DayCountToText(d));
  }
  // 23:59:59.9996 rounds up to the next midnight.
  EXPECT_EQ(DayCountToText(1.0 - 0.0004 / 86400), u"1899-12-31 00:00:00.000");
}

TEST(DayCountTest, DatesOfWholeDaysBeyondTheDataFileRange) {
  struct Case {
    const char* name;
    int64_t day;
    int year, month, day_of_month;
  };
  const Case cases[] = {
      {"epoch", 0, 1899, 12, 30},
      {"day before the epoch", -1, 1899, 12, 29},
      {"leap day", 36585, 2000, 2, 29},
      {"first day of year 1", -693593, 1, 1, 1},
      {"last day of year 0", -693594, 0, 12, 31},
      {"last day of 9999", 2958465, 9999, 12, 31},
      {"first day of 10000", 2958466, 10000, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int y = 0, m = 0, d = 0;
    // For -693594 the shifted day is 305 of era 0, which is month index 9 counted from March and
    // day 31, so December 31 of year 0.
    DayCountDate(c.day, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day_of_month);
  }
}

TEST(DayCountTest, RefusedValuesAndTexts) {
  DayCountParts p;
  const double inf = std::numeric_limits<double>::infinity();
  // The last two lie a day and a half beyond the limits -693593 and 2958465.
  for (double d : {std::nan(""), inf, -inf, 1e300, -693594.5, 2958466.5}) {
    EXPECT_FALSE(DecodeDayCount(d, p)) << d;
    EXPECT_EQ(DayCountToText(d), u"");
  }
  double out = 7;
  // Some fail on shape and some on value: the text with a leading blank has the right 23
  // characters but a blank where a digit belongs, while year 0000 has the right shape and is
  // refused by EncodeDayCount.
  for (const char16_t* t :
       {u"", u"2024-02-30 00:00:00.000", u"2023-02-29 00:00:00.000", u"2024-01-01 24:00:00.000",
        u"2024-01-01 00:00:00", u"2024/01/01 00:00:00.000", u"0000-01-01 00:00:00.000",
        u"2024-01-01T00:00:00.000", u" 2024-01-01 00:00:00.00"}) {
    EXPECT_FALSE(DayCountFromText(t, out)) << std::u16string(t).size();
  }
  EXPECT_EQ(out, 7);
}

TEST(DayCountTest, LocalTimeConversions) {
  // localtime_r and mktime work in the zone of TZ, and tzset makes the C library read the new
  // value.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  // 2024-01-01 00:00:00 UTC is 08:00 in Shanghai.
  const auto when =
      std::chrono::system_clock::from_time_t(1704067200) + std::chrono::milliseconds(250);
  const double d = DayCountFromTimePoint(when);
  EXPECT_EQ(DayCountToText(d), u"2024-01-01 08:00:00.250");
  std::chrono::system_clock::time_point back;
  ASSERT_TRUE(TimePointFromDayCount(d, back));
  // Exact, because the moment is a whole number of milliseconds and decoding rounds to the nearest
  // one.
  EXPECT_EQ(back, when);
  unsetenv("TZ");
  tzset();

  const double now = NowDayCount();
  const double expected = DayCountFromTimePoint(std::chrono::system_clock::now());
  // The clock is read twice, so up to one second may pass between the readings.
  EXPECT_NEAR(now, expected, 1.0 / 86400);
}

TEST(UnixSecondsFromDayCount, WholeAndFractionalDays) {
  struct Case {
    double days;
    int64_t seconds;
  } cases[] = {
      {25569.0, 0},           {25569.5, 43200}, {25568.0, -86400},  // before 1970: negative
      {0.0, -2209161600},                                           // 1899-12-30
      {45000.25, 1678860000},                                       // 2023-03-15 06:00
  };
  for (const auto& c : cases) EXPECT_EQ(UnixSecondsFromDayCount(c.days), c.seconds) << c.days;
}

TEST(UnixSecondsFromDayCount, ExactHalvesRoundToEven) {
  // 1/256 of a day is exactly 337.5 seconds; 3/256 is 1012.5.
  EXPECT_EQ(UnixSecondsFromDayCount(25569.0 + 1.0 / 256), 338);
  // Rounding halves away from zero would give 1013 here; 1012 is the even neighbour.
  EXPECT_EQ(UnixSecondsFromDayCount(25569.0 + 3.0 / 256), 1012);
  EXPECT_EQ(UnixSecondsFromDayCount(25569.0 - 1.0 / 256), -338);
  EXPECT_EQ(UnixSecondsFromDayCount(25569.0 - 3.0 / 256), -1012);
}

TEST(UnixSecondsFromDayCount, ProductIsFormedInExtendedPrecision) {
  // In double arithmetic these products round onto a half and then to the
  // other neighbour; in extended precision they do not.
  EXPECT_EQ(UnixSecondsFromDayCount(27705.148640046296), 184563243);
  EXPECT_EQ(UnixSecondsFromDayCount(28855.663003472222), 283967683);
  EXPECT_EQ(UnixSecondsFromDayCount(50881.237783564815), 2186977345);
}

TEST(UnixSecondsFromDayCount, OutOfRangeSaturates) {
  EXPECT_EQ(UnixSecondsFromDayCount(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(UnixSecondsFromDayCount(-1e300), std::numeric_limits<int64_t>::min());
  // NaN is neither above nor below the limits, so it has a fixed result of its own.
  EXPECT_EQ(UnixSecondsFromDayCount(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace orvell
