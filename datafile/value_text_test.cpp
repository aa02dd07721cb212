/*
 * Checks the integer text conversion at the ends of the int32_t range and on text that must be
 * refused.
 */
#include "datafile/value_text.h"

#include <gtest/gtest.h>

#include <cstdint>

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
    // On a refusal only the returned false is checked, not `v`.
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace orvell::datafile
