/*
 * Compares the writer's output with texts spelled out by hand, and integers with std::to_string as
 * an independent source. Many rows sit on edges where the writer changes path, such as the
 * printable range, 32-bit integers and the switch to exponent form. The last tests turn to the
 * buffer underneath, whose growth must not lose or reorder bytes.
 */
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "json/json_model.h"

namespace orvell::json {
namespace {

std::string Quoted(std::u16string_view text) {
  TextBuffer buffer;
  WriteJsonString(text, buffer);
  return buffer.Text();
}

TEST(JsonWriter, EscapesEverythingOutsidePrintableAscii) {
  struct Case {
    // The edges of the printable range: ~ is 126 and stays, while 1F and 7F just outside are
    // escaped. U+20BB7 gives two escapes because UTF-16 units are written one by one.
    std::u16string text;
    std::string written;
  } cases[] = {
      {u"", R"("")"},
      {u"plain text ~", R"("plain text ~")"},
      {u"a/b\"c\\d", R"("a\/b\"c\\d")"},
      {u"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::u16string{u'\0', u'\x1F', u'\x7F'}, R"("\u0000\u001F\u007F")"},
      {u"灯塔é", R"("\u706F\u5854\u00E9")"},
      {u"\U00020BB7", R"("\uD842\uDFB7")"},
      {std::u16string(1, char16_t(0xDC00)), R"("\uDC00")"},  // a lone surrogate passes as is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(Quoted(c.text), c.written);
  }
}

TEST(JsonWriter, IntegersMatchPlainDecimal) {
  // 9 to 100 straddle the steps of the two-digit loop, 2147483647 and 2147483648 the change from
  // 32-bit to 64-bit division. The minimum has no positive counterpart, so its magnitude has to be
  // taken unsigned.
  const std::int64_t fixed[] = {0,
                                9,
                                10,
                                99,
                                100,
                                -1,
                                -10,
                                2147483647,
                                2147483648,
                                -2147483648,
                                -2147483649,
                                std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t v : fixed) EXPECT_EQ(Int64ToText(v), std::to_string(v));
  std::mt19937_64 random(7);
  for (int i = 0; i < 10000; ++i) {
    // The random shift of 0 to 63 bits spreads the values over short and long numbers; unshifted
    // ones would nearly all have 18 digits or more.
    const auto v = static_cast<std::int64_t>(random() >> (random() % 64));
    ASSERT_EQ(Int64ToText(v), std::to_string(v));
    ASSERT_EQ(Int64ToText(-v), std::to_string(-v));
  }
}

TEST(JsonWriter, FloatsInGeneralFormatWithFifteenDigits) {
  struct Case {
    // 1e14 has decimal exponent 14 and stays plain, while 1e15 takes the exponent form; at the
    // small end 0.0001 stays plain and 0.00001 doesn't. The negative largest double has a branch
    // of its own, since rounding to 15 digits would carry it out of range.
    double value;
    std::string text;
  } cases[] = {
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {1.0, "1"},
      {-0.0, "0"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100000000000000.0, "100000000000000"},
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {-2.5e300, "-2.5E300"},
      {1e-300, "1E-300"},
      {4.9406564584124654e-324, "4.94065645841247E-324"},
      {1.79769313486231e308, "1.79769313486231E308"},
      {-std::numeric_limits<double>::max(), "-1.79769313486231E308"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToText(c.value), c.text);
  }
}

TEST(JsonWriter, ContainersWithoutWhiteSpace) {
  JsonList list(nullptr);
  list.Add(1);
  list.Add(22);
  list.Add(-333);
  EXPECT_EQ(list.JsonText(), "[1,22,-333]");

  JsonObject object(nullptr);
  object.Add(u"url", u"http://a/b");
  object.Add(u"title", u"第1章 \"雾\"");
  object.Add(u"vip", 0);
  object.Add(u"ok", true);
  object.Add(u"none", nullptr);
  object.Add(u"rate", 4.5);
  object.Add(u"inf", std::numeric_limits<double>::infinity());  // no JSON text: null
  // The unique_ptr is moved into Add, so the pointer it returns is what the test uses to go on
  // filling the list.
  auto* inner = static_cast<JsonList*>(object.Add(u"list", std::make_unique<JsonList>(&object)));
  inner->Add(std::make_unique<JsonObject>(inner));
  EXPECT_EQ(object.JsonText(),
            R"({"url":"http:\/\/a\/b","title":"\u7B2C1\u7AE0 \"\u96FE\"","vip":0,"ok":true,)"
            R"("none":null,"rate":4.5,"inf":null,"list":[{}]})");
  EXPECT_EQ(object.GetMember(u"title")->JsonText(), R"("\u7B2C1\u7AE0 \"\u96FE\"")");
}

TEST(TextBuffer, GrowsInFixedStepsAndSplitsLongRuns) {
  TextBuffer buffer;
  EXPECT_EQ(buffer.Capacity(), 50000u);
  std::string run(49999, 'a');
  buffer.Append(run);
  // This byte fills the block exactly; growth waits for the next one, which finds size equal to
  // capacity.
  buffer.Append('b');
  EXPECT_EQ(buffer.Capacity(), 50000u);
  buffer.Append('c');
  EXPECT_EQ(buffer.Capacity(), 100000u);

  std::string pattern;
  for (int i = 0; i < 120000; ++i) pattern += static_cast<char>('0' + i % 10);
  // With 50001 bytes in place, 49999 more fit, a growth takes 50000 and a second the last 20001,
  // which ends at a capacity of 200000.
  buffer.Append(pattern);
  EXPECT_EQ(buffer.Capacity(), 200000u);
  EXPECT_EQ(buffer.Size(), 50001u + 120000u);
  EXPECT_EQ(buffer.Text(), run + "bc" + pattern);
}

TEST(JsonWriter, LargeDocumentAcrossManyGrowths) {
  JsonList list(nullptr);
  for (int i = 0; i < 20000; ++i) list.Add(u"第" + FromUtf8(std::to_string(i)) + u"章");
  const std::string text = list.JsonText();
  // The text comes to 388891 characters, so the buffer has grown eight times by 50000, the first
  // time in its constructor.
  EXPECT_GT(text.size(), 300000u);
  EXPECT_TRUE(text.starts_with(R"(["\u7B2C0\u7AE0","\u7B2C1\u7AE0",)")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with(R"(,"\u7B2C19999\u7AE0"])")) << text.substr(text.size() - 40);
}

}  // namespace
}  // namespace orvell::json
