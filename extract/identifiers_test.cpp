#include "extract/identifiers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace orvell::extract {
namespace {

TEST(DateTimeToUnix, WholeAndFractionalDays) {
  struct Case {
    double days;
    int64_t seconds;
  } cases[] = {
      {25569.0, 0},           {25569.5, 43200}, {25568.0, -86400},  // before 1970: negative
      {0.0, -2209161600},                                           // 1899-12-30
      {45000.25, 1678860000},                                       // 2023-03-15 06:00
  };
  for (const auto& c : cases) EXPECT_EQ(DateTimeToUnix(c.days), c.seconds) << c.days;
}

TEST(DateTimeToUnix, ExactHalvesRoundToEven) {
  // 1/256 of a day is exactly 337.5 seconds; 3/256 is 1012.5.
  EXPECT_EQ(DateTimeToUnix(25569.0 + 1.0 / 256), 338);
  EXPECT_EQ(DateTimeToUnix(25569.0 + 3.0 / 256), 1012);
  EXPECT_EQ(DateTimeToUnix(25569.0 - 1.0 / 256), -338);
  EXPECT_EQ(DateTimeToUnix(25569.0 - 3.0 / 256), -1012);
}

TEST(DateTimeToUnix, ProductIsFormedInExtendedPrecision) {
  // In double arithmetic these products round onto a half and then to the
  // other neighbour; in extended precision they do not.
  EXPECT_EQ(DateTimeToUnix(27705.148640046296), 184563243);
  EXPECT_EQ(DateTimeToUnix(28855.663003472222), 283967683);
  EXPECT_EQ(DateTimeToUnix(50881.237783564815), 2186977345);
}

TEST(DateTimeToUnix, OutOfRangeSaturates) {
  EXPECT_EQ(DateTimeToUnix(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(DateTimeToUnix(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(DateTimeToUnix(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(Md5Hex, KnownDigestsOfUtf8Bytes) {
  struct Case {
    std::u16string text;
    std::u16string hex;
  } cases[] = {
      {u"", u"d41d8cd98f00b204e9800998ecf8427e"},
      {u"abc", u"900150983cd24fb0d6963f7d28e17f72"},
      {u"你好", u"7eca689f0d3389d9dea66ae112e5cfd7"},
      {u"http://www.example.com/book/1001/", u"60c7e7dc6085f0dc9c522ccdb75a56f2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.text), c.hex);
}

TEST(Md5Short, LengthIsClampedToTheDigest) {
  const std::u16string url = u"http://www.example.com/book/1001/";
  EXPECT_EQ(Md5Short(url, 16), u"60c7e7dc6085f0dc");
  EXPECT_EQ(Md5Short(url, 0), u"");
  EXPECT_EQ(Md5Short(url, -5), u"");
  EXPECT_EQ(Md5Short(url, 32), Md5Hex(url));
  EXPECT_EQ(Md5Short(url, 100), Md5Hex(url));
}

TEST(Md5Short, FollowsTheUtf8Bytes) {
  // A lone surrogate encodes as U+FFFD, so these two texts share their bytes.
  const std::u16string lone = std::u16string(u"a") + char16_t(0xD800);
  EXPECT_EQ(Md5Short(lone, 16), Md5Short(u"a\uFFFD", 16));
  // Case folding is the caller's business.
  EXPECT_NE(Md5Short(u"HTTP://A/", 16), Md5Short(u"http://a/", 16));
}

}  // namespace
}  // namespace orvell::extract
