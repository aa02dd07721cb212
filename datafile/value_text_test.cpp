#include "datafile/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvell::datafile {
namespace {

TEST(ValueTextTest, Integers) {
  EXPECT_EQ(IntegerToText(-5), u"-5");
  EXPECT_EQ(IntegerToText(INT32_MIN), u"-2147483648");
  struct Case {
    const char16_t* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {u"0", true, 0},     {u"-2147483648", true, INT32_MIN},
      {u"+12", true, 12},  {u"2147483648", false, 0},
      {u"", false, 0},     {u"-", false, 0},
      {u"1.0", false, 0},  {u" 1", false, 0},
      {u"1 ", false, 0},   {u"\uff11", false, 0},
      {u"0x10", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 99;
    EXPECT_EQ(TextToInteger(c.text, v), c.ok) << std::u16string(c.text).size();
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(ValueTextTest, FloatsRoundTripExactly) {
  for (double d : {0.1, -0.0, 1e300, 5e-324, 123456.789, 1.0 / 3,
                   std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()}) {
    double back = 0;
    ASSERT_TRUE(TextToDouble(DoubleToText(d), back)) << d;
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(d)) << d;
  }
  double nan = 0;
  ASSERT_TRUE(TextToDouble(DoubleToText(std::nan("")), nan));
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_EQ(DoubleToText(0.1), u"0.1");
  for (long double x : {0.1L, 1.0L / 3, 1e4000L}) {
    long double back = 0;
    ASSERT_TRUE(TextToExtended(ExtendedToText(x), back));
    EXPECT_EQ(back, x);
  }
  double d = 0;
  EXPECT_FALSE(TextToDouble(u"0,5", d));  // one fixed separator: "."
  EXPECT_FALSE(TextToDouble(u"1.5x", d));
  EXPECT_TRUE(TextToDouble(u"+1.5", d));
  EXPECT_EQ(d, 1.5);
}

TEST(ValueTextTest, Booleans) {
  EXPECT_EQ(BooleanToText(true), u"-1");
  EXPECT_EQ(BooleanToText(false), u"0");
  struct Case {
    const char16_t* text;
    bool ok;
    bool value;
  };
  const Case cases[] = {{u"-1", true, true},    {u"0", true, false},   {u"2.5", true, true},
                        {u"0.0", true, false},  {u"True", true, true}, {u"FALSE", true, false},
                        {u"yes", false, false}, {u"", false, false},   {u"nan", false, false}};
  for (const auto& c : cases) {
    bool v = !c.value;
    EXPECT_EQ(TextToBoolean(c.text, v), c.ok) << std::u16string(c.text).size();
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace orvell::datafile
