/*
 * Runs ParseJson and JsonUnescape over tables of input and expected output. Plain cases go through
 * Reread, which parses a text and writes the tree back, so a change in the writer's format can
 * fail tests here too. Where the written form hides something, such as number kind, the sign of
 * zero or parent links, the tree itself is inspected. The last two tests go from writer to reader,
 * with 15 significant digits as the limit.
 */
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "json/json_writer.h"

namespace orvell::json {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text of what `text` parses to, or "ERROR: <message>".
std::string Reread(std::u16string_view text) {
  try {
    std::unique_ptr<JsonElement> root = ParseJson(text);
    return root ? root->JsonText() : "NIL";
  } catch (const JsonError& e) {
    return std::string("ERROR: ") + e.what();
  }
}

TEST(JsonReader, EmptyOrWhiteTextGivesNoTree) {
  EXPECT_EQ(ParseJson(u""), nullptr);
  EXPECT_EQ(ParseJson(u" \t\r\n  "), nullptr);
  // The length is passed because a string built from the bare literal would end at the NUL, before
  // the reader could meet it.
  EXPECT_EQ(ParseJson(std::u16string(u"  \0[1]", 6)), nullptr);  // reading stops at NUL
}

TEST(JsonReader, ReadsTexts) {
  struct Case {
    std::u16string text;
    // What the writer makes of the tree, not the input's spelling: 007 comes back as 7, 2e3 as
    // 2000.
    std::string written;
  } cases[] = {
      {u"[]", "[]"},
      {u" { } ", "{}"},
      {u"[1, 2 ,3]", "[1,2,3]"},
      {u"[1 2\t\"x\"]", R"([1,2,"x"])"},  // no comma needed
      {u"{\"a\":1 \"b\":2}", R"({"a":1,"b":2})"},
      {u"[TRUE, False, Null, nUlL]", "[true,false,null,null]"},
      {u"[true1]", "[true,1]"},  // nothing after a literal is looked at
      {u"{book_id :1, vip: 0}", R"({"book_id":1,"vip":0})"},
      {u"{ a_b   :[]}", R"({"a_b":[]})"},
      {u"[007, -0, 1.50, 2e3, 2E+3, 25e-1, -.5]", "[7,0,1.5,2000,2000,2.5,-0.5]"},
      {u"[9223372036854775807,-9223372036854775808]", "[9223372036854775807,-9223372036854775808]"},
      {u"[\"\",\"雾\\u6E2F\"]", R"(["","\u96FE\u6E2F"])"},
      {u"[\"a\tb\"]", R"(["a\tb"])"},  // raw control characters stay
      {u"{\"k\":{\"k\":[{}]}}", R"({"k":{"k":[{}]}})"},
      {u"{\"a\":1,\"A\":2}", R"({"a":1,"A":2})"},
      {std::u16string(u"[1]\0garbage", 11), "[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(Reread(c.text), c.written);
  }
}

// Offsets point at the first character of a number with a bad fraction or exponent, at the
// character after the opening quote of an unterminated string, and at the end of the text when a
// colon is still awaited there. In "[ -3.e5]" the minus sign is at 2, so 2 is reported.
TEST(JsonReader, ReportsFaultsWithPositions) {
  struct Case {
    // An unquoted key may be followed by spaces before the colon, but a tab, a digit, a capital or
    // a second word makes it an unterminated string.
    std::u16string text;
    std::string message;
  } cases[] = {
      {u"42", "Unexpected character at position 0 - 42"},
      {u"  \"a string at the top level\"",
       "Unexpected character at position 2 - \"a string at the top"},
      {u"[1] x", "Unexpected character at position 4 - x"},
      {u"[1]]", "Unexpected character at position 3 - ]"},
      {u"[}", "Unexpected character at position 1 - }"},
      {u"[雾]", "Unexpected character at position 1 - 雾]"},
      {u"[1,]", "Empty element at position 3"},
      {u"[,1]", "Empty element at position 1"},
      {u"[1,,2]", "Empty element at position 3"},
      {u"[1, tru]", "Empty element at position 4"},
      {u"[nul", "Empty element at position 1"},
      {u"{,}", "Empty element at position 1"},
      {u"{\"a\":1,}", "Empty element at position 7"},
      {u"{\"a\": nope}", "Empty element at position 6"},
      {u"{\"a\": ", "Empty element at position 6"},
      {u"[1, 2", "Missing closing bracket for array"},
      {u"[1, 2  \r\n", "Missing closing bracket for array"},
      {u"{\"a\":1", "Missing closing bracket for array"},
      {u"[\"abc", "Unterminated string at position 2"},
      {u"[\"abc\\\"]", "Unterminated string at position 2"},
      {u"{\"ab", "Unterminated string at position 2"},
      {u"{Title:1}", "Unterminated string at position 1"},
      {u"{ab1:1}", "Unterminated string at position 1"},
      {u"{ab cd:1}", "Unterminated string at position 1"},
      {u"{ab\t:1}", "Unterminated string at position 1"},
      {u"{ab", "Unterminated string at position 1"},
      {u"{\"a\" 1}", "Missing property name/value delimiter (:) at position 5"},
      {u"{\"a\"", "Missing property name/value delimiter (:) at position 4"},
      {u"{\"a\": ,}", "Missing property value at position 6"},
      {u"{\"a\":}", "Missing property value at position 5"},
      {u"{\"\":1}", "Empty property name at position 2"},
      {u"{ :1}", "Empty property name at position 2"},
      {u"[1.]", "Missing fractional part of a floating-point number at position 1"},
      {u"[ -3.e5]", "Missing fractional part of a floating-point number at position 2"},
      {u"[1e]", "Exponent of the number is not integer at position 1"},
      {u"[12E+]", "Exponent of the number is not integer at position 1"},
      {u"[1.5e-x]", "Exponent of the number is not integer at position 1"},
      {u"[\"\\u12G4\"]", "Invalid UNICODE escape sequence at position 2 in \"\\u12G4\""},
      {u"[-]", "'-' is not a valid integer value"},
      {u"[9223372036854775808]", "'9223372036854775808' is not a valid integer value"},
      {u"[-9223372036854775809]", "'-9223372036854775809' is not a valid integer value"},
      {u"[1e400]", "'1e400' is not a valid floating point value"},
      {u"[-e5]", "'-e5' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(Reread(c.text), "ERROR: " + c.message);
  }
}

TEST(JsonReader, NumbersKeepTheirKind) {
  // A decimal point or an exponent makes a number a float even when its value is whole: 10 is
  // kInt, but 10.00 and 1e1 are kFloat.
  std::unique_ptr<JsonElement> root = ParseJson(u"[10, 10.00, 1e1, 1e-400, 0.1]");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetItem(0)->SelfType(), JsonType::kInt);
  EXPECT_EQ(std::get<std::int64_t>(root->GetItem(0)->Value()), 10);
  EXPECT_EQ(root->GetItem(1)->SelfType(), JsonType::kFloat);
  EXPECT_EQ(std::get<double>(root->GetItem(1)->Value()), 10.0);
  EXPECT_EQ(root->GetItem(2)->SelfType(), JsonType::kFloat);
  EXPECT_EQ(std::get<double>(root->GetItem(3)->Value()), 0.0);  // underflow reads as zero
  EXPECT_EQ(std::get<double>(root->GetItem(4)->Value()), 0.1);
}

TEST(JsonReader, FloatsBeyondTheRangeOfDouble) {
  // A number nearer to zero than half the smallest subnormal reads as zero
  // with its sign; one beyond the largest double is an error. Which of the
  // two it is follows from its first non-zero digit, not from its exponent.
  const std::u16string zeros(400, u'0');
  // The rows set digits against exponent. A 1 after 400 decimal places of zeros is 1e-401, and e50
  // lifts it to 1e-351, still zero; a 1 before 400 zeros is 1e400, and e-50 leaves 1e350, an
  // error. Likewise 0.00001e314 is 1e309 and too large, while 0.00001e313 fits.
  struct Case {
    std::u16string text;
    // The two 2.47e-324 rows lie on either side of half the smallest subnormal, so their last
    // digit decides between zero and 4.94e-324.
    double value;  // NaN: an error
  } cases[] = {
      {u"1e-400", 0.0},
      {u"-1e-400", -0.0},
      {u"2.4703282292062327e-324", 0.0},
      {u"2.4703282292062328e-324", 4.9406564584124654e-324},
      {u"1e-320", 1e-320},
      {u"-0.5e-99999", -0.0},
      {u"123e-99999999999999999999", 0.0},
      {u"0." + zeros + u"1e50", 0.0},
      {u"1" + zeros + u"e-50", kNaN},
      {u"1e400", kNaN},
      {u"-1e309", kNaN},
      {u"1.7976931348623159e308", kNaN},
      {u"0.00001e314", kNaN},
      {u"1e99999999999999999999", kNaN},
      {u"0.00001e313", 1e308},
      {u"100000e-329", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    // NaN is unequal even to itself, so the error rows can't be picked out with ==.
    if (std::isnan(c.value)) {
      EXPECT_EQ(Reread(u"[" + c.text + u"]"),
                "ERROR: '" + ToUtf8(c.text) + "' is not a valid floating point value");
      continue;
    }
    std::unique_ptr<JsonElement> root = ParseJson(u"[" + c.text + u"]");
    ASSERT_NE(root, nullptr);
    const double value = std::get<double>(root->GetItem(0)->Value());
    EXPECT_EQ(value, c.value);
    // -0.0 equals 0.0, so the comparison above can't tell them apart; the sign bit can.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value));
  }
}

TEST(JsonReader, TreeHasParentsAndRepeatedKeysFindTheLaterMember) {
  std::unique_ptr<JsonElement> root = ParseJson(u"{\"list\":[{\"x\":1}], \"X\": 2, \"x\": 3}");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->SelfType(), JsonType::kObject);
  EXPECT_EQ(root->Parent(), nullptr);
  JsonElement* list = root->GetMember(u"LIST");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Parent(), root.get());
  EXPECT_EQ(list->GetItem(0)->Parent(), list);
  EXPECT_EQ(list->GetItem(0)->GetMember(u"x")->Parent(), list->GetItem(0));
  EXPECT_EQ(root->Count(), 3);
  // GetMember ignores letter case, as the LIST lookup shows, so X and x both match and the later
  // one, 3, is found. The earlier one isn't replaced, hence the count of 3.
  EXPECT_EQ(std::get<std::int64_t>(root->GetMember(u"x")->Value()), 3);
}

TEST(JsonReader, NestingIsBounded) {
  auto nested = [](int depth) { return std::u16string(depth, u'[') + std::u16string(depth, u']'); };
  // A level writes back as one opening and one closing bracket, so 512 levels, the deepest
  // allowed, give 1024 characters.
  EXPECT_EQ(Reread(nested(kMaxJsonDepth)).size(), 2u * kMaxJsonDepth);
  // Offsets start at 0, so the 513th bracket, the first one refused, is at 512.
  EXPECT_EQ(Reread(nested(kMaxJsonDepth + 1)),
            "ERROR: Nesting deeper than 512 levels at position 512");
  // The second brace stands where a key should begin, so reading ends there, before the depth
  // limit is reached.
  EXPECT_EQ(Reread(std::u16string(200000, u'{')).substr(0, 30), "ERROR: Unterminated string at ");
  std::u16string objects;
  for (int i = 0; i < 100000; ++i) objects += u"{a:";
  // The 513th opening brace follows 512 repeats of three characters, and 512 * 3 is 1536.
  EXPECT_EQ(Reread(objects), "ERROR: Nesting deeper than 512 levels at position 1536");
}

TEST(JsonUnescape, DecodesEscapes) {
  struct Case {
    std::u16string raw;
    std::u16string text;
  } cases[] = {
      {u"plain", u"plain"},
      {u"\\\"\\/\\\\", u"\"/\\"},
      {u"\\b\\f\\n\\r\\t", u"\b\f\n\r\t"},
      {u"\\u96fe\\u6E2F", u"雾港"},
      {u"\\uD842\\uDFB7", u"\U00020BB7"},  // a surrogate pair from two escapes
      {u"\\u0000", std::u16string(1, u'\0')},
      {u"ab\\u12", u"ab\\u12"},  // too short: kept as text
      {u"\\u", u"\\u"},
      {u"\\u123", u"\\u123"},
      {u"\\x41", u"\\41"},  // unknown escape: backslash kept, letter dropped
      {u"\\U0041", u"\\0041"},
      {u"end\\", u"end\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.raw));
    EXPECT_EQ(JsonUnescape(c.raw), c.text);
  }
  try {
    (void)JsonUnescape(u"ab\\u00zz");
    FAIL();
  } catch (const JsonError& e) {
    // Position 4 is the first of the four hex characters, after a, b, the backslash and u.
    EXPECT_STREQ(e.what(), "Invalid UNICODE escape sequence at position 4 in \"ab\\u00zz\"");
  }
}

TEST(JsonReader, FloatsWithFifteenDigitsComeBackExactly) {
  // These need at most 15 significant digits, so the written text holds them in full and reading
  // must give back an equal double.
  const double values[] = {0.1,
                           3.14159265358979,
                           -2.5e-7,
                           1e-300,
                           6.02214076e23,
                           1e15,
                           123456.789012345,
                           1e-5,
                           0.0001,
                           4.94065645841247e-324,
                           1.7976931348623e308};
  for (double v : values) {
    SCOPED_TRACE(v);
    // A bare number isn't accepted at the top level, so the value travels in a list.
    JsonList list(nullptr);
    list.Add(v);
    std::unique_ptr<JsonElement> back = ParseJson(FromUtf8(list.JsonText()));
    ASSERT_NE(back, nullptr);
    const JsonValue value = back->GetItem(0)->Value();
    // Holds because the written values have a point or an exponent: 1e15 becomes 1E15, whereas
    // 1e14 would have neither and read back as an integer.
    ASSERT_TRUE(std::holds_alternative<double>(value)) << list.JsonText();
    EXPECT_EQ(std::get<double>(value), v);
  }
  // The largest double has no 15-digit text of its own; what is written for
  // it still reads back, to the largest 15-digit double.
  JsonList list(nullptr);
  list.Add(std::numeric_limits<double>::max());
  std::unique_ptr<JsonElement> back = ParseJson(FromUtf8(list.JsonText()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::get<double>(back->GetItem(0)->Value()), 1.79769313486231e308);
}

TEST(JsonReader, WrittenFloatTextIsStable) {
  // Any double, written, read back and written again, gives the same text;
  // bit patterns cover subnormals and the extremes of the range.
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // NaN and infinities have no JSON number text for the reader to take.
    if (!std::isfinite(d)) continue;
    const std::string text = FloatToText(d);
    std::unique_ptr<JsonElement> back = ParseJson(u"[" + FromUtf8(text) + u"]");
    ASSERT_NE(back, nullptr) << text;
    const JsonValue value = back->GetItem(0)->Value();
    // A whole value of magnitude below 1E15 is written without point or exponent, for example 2.0
    // as 2, and reads back as an integer, so the second text is made according to the kind found.
    const std::string again = std::holds_alternative<double>(value)
                                  ? FloatToText(std::get<double>(value))
                                  : Int64ToText(std::get<std::int64_t>(value));
    // Texts are compared, not doubles: a double needing 16 or 17 digits may come back as a
    // neighbour, yet its 15-digit text must survive.
    ASSERT_EQ(again, text);
  }
}

}  // namespace
}  // namespace orvell::json
