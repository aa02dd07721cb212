/*
 * Runs tables of named cases through text decoding, ordering, text forms and number parsing, and
 * reports a failure under the case's name. Small builders make a FieldValue of each kind and set
 * only the field that kind uses. The order test calls the comparison both ways round, and the text
 * form and number tests also cover input that must be refused. The tests share no state, so they
 * can run in any order.
 */
#include "source/jet_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orvell::app {
namespace {

FieldValue Null() { return {}; }
FieldValue Text(std::u16string text) {
  FieldValue v;
  v.kind = FieldValue::Kind::Text;
  v.text = std::move(text);
  return v;
}
FieldValue Integer(std::int64_t n) {
  FieldValue v;
  v.kind = FieldValue::Kind::Integer;
  v.integer = n;
  return v;
}
FieldValue Real(double d, FieldValue::Kind kind = FieldValue::Kind::Real) {
  FieldValue v;
  v.kind = kind;
  v.real = d;
  return v;
}
FieldValue DateTime(double day_count) { return Real(day_count, FieldValue::Kind::DateTime); }
FieldValue Boolean(bool b) {
  FieldValue v;
  v.kind = FieldValue::Kind::Boolean;
  // -1 for true, as FieldValue stores it; this is what sorts true before false and keeps it from
  // equalling 1.
  v.integer = b ? -1 : 0;
  return v;
}
FieldValue Binary() {
  FieldValue v;
  v.kind = FieldValue::Kind::Binary;
  return v;
}

TEST(Jet4Text, DecodesStoredForms) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::u16string text;
  };
  // The switch case reads 'a', takes 00 as a switch, 2C 7B as the unit 7B2C, 00 as the switch
  // back, then 'b'. In the lone byte case 41 follows a switch without its second byte, so only 'a'
  // is left.
  const Case cases[] = {
      {"plain utf-16", {0x2C, 0x7B, 0x00, 0x4E}, u"第一"},
      {"compressed ascii", {0xFF, 0xFE, 'a', 'b', 'c'}, u"abc"},
      {"compressed, switch to utf-16 and back",
       {0xFF, 0xFE, 'a', 0x00, 0x2C, 0x7B, 0x00, 'b'},
       u"a第b"},
      {"surrogate pair kept", {0x40, 0xD8, 0x00, 0xDC, 0x41, 0x00}, u"\U00020000A"},
      {"surrogate pair inside compressed",
       {0xFF, 0xFE, 'x', 0x00, 0x40, 0xD8, 0x01, 0xDC},
       u"x\U00020001"},
      {"empty", {}, u""},
      {"marker only", {0xFF, 0xFE}, u""},
      {"odd trailing byte dropped", {0x41, 0x00, 0x42}, u"A"},
      {"lone byte after switch dropped", {0xFF, 0xFE, 'a', 0x00, 0x41}, u"a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeJet4Text(c.bytes.data(), c.bytes.size()), c.text) << c.name;
  }
}

TEST(JetValue, AccessOrder) {
  struct Case {
    const char* name;
    FieldValue a, b;
    int expected;  // the sign of CompareForOrder(a, b)
  };
  // 2^53 + 1 and 2^53 turn into the same double, so that case fails if two integers are ever
  // compared as reals.
  const Case cases[] = {
      {"null before a number", Null(), Integer(-5), -1},
      {"null equals null", Null(), Null(), 0},
      {"numbers before texts", Integer(99), Text(u"1"), -1},
      {"texts before binary", Text(u"z"), Binary(), -1},
      {"binary values are equal", Binary(), Binary(), 0},
      {"integers by value", Integer(-3), Integer(2), -1},
      {"integers beyond a double's precision", Integer((std::int64_t{1} << 53) + 1),
       Integer(std::int64_t{1} << 53), 1},
      {"integer against real", Integer(2), Real(1.5), 1},
      {"date-time against integer", DateTime(40000.5), Integer(40000), 1},
      {"booleans by value: true (-1) before false (0)", Boolean(true), Boolean(false), -1},
      {"texts by code unit", Text(u"B"), Text(u"a"), -1},
      {"text prefix first", Text(u"ab"), Text(u"abc"), -1},
      {"equal texts", Text(u"章"), Text(u"章"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int forward = CompareForOrder(c.a, c.b);
    const int backward = CompareForOrder(c.b, c.a);
    // Only the sign is compared, because the contract promises negative or positive, not -1 or 1.
    // The swapped call must give the opposite sign, as sorting needs.
    EXPECT_EQ((forward > 0) - (forward < 0), c.expected);
    EXPECT_EQ((backward > 0) - (backward < 0), -c.expected);
  }
}

TEST(JetValue, TextForms) {
  struct Case {
    const char* name;
    FieldValue value;
    std::u16string text;
  };
  // 40923.395833333336 is day 40923 plus 9.5 hours. 1.0 - 0.4 / 86400 lies 0.4 seconds short of
  // day 1: its 86399.6 seconds round up to 86400 and carry into the next day. 3.5e6 passes the
  // limit of 3,000,000 days, so it comes out as a plain number.
  const Case cases[] = {
      {"text as stored", Text(u" 雾港 "), u" 雾港 "},
      {"integer in decimal", Integer(-42), u"-42"},
      {"real, shortest exact decimal", Real(0.1), u"0.1"},
      {"real, whole", Real(41000.5), u"41000.5"},
      {"boolean true", Boolean(true), u"True"},
      {"boolean false", Boolean(false), u"False"},
      {"date-time", DateTime(40923.395833333336), u"2012-01-15 09:30:00"},
      {"the epoch", DateTime(0), u"1899-12-30 00:00:00"},
      {"before the epoch, time part positive", DateTime(-1.25), u"1899-12-29 06:00:00"},
      {"rounded up to the next day", DateTime(1.0 - 0.4 / 86400), u"1899-12-31 00:00:00"},
      {"beyond year 9999", DateTime(2958466), u"10000-01-01 00:00:00"},
      {"too far out for a date", DateTime(3.5e6), u"3500000"},
      {"not finite", DateTime(std::numeric_limits<double>::infinity()), u"inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a filled string shows that the result replaces the old content and is not
    // appended to it.
    std::u16string out = u"unchanged";
    ASSERT_TRUE(ValueText(c.value, out));
    EXPECT_EQ(out, c.text);
  }
  for (const FieldValue& none : {Null(), Binary()}) {
    std::u16string out = u"unchanged";
    EXPECT_FALSE(ValueText(none, out));
    EXPECT_EQ(out, u"unchanged");
  }
}

TEST(JetValue, NumbersInTexts) {
  struct Case {
    const char* name;
    std::u16string text;
    bool ok;
    double number;
  };
  // The infinity and nan cases depend on the isfinite check in TextNumber, since from_chars reads
  // both words as valid values.
  const Case cases[] = {
      {"whole", u"12", true, 12},           {"blanks and tabs around", u" \t1.5\t ", true, 1.5},
      {"plus sign", u"+3", true, 3},        {"minus sign", u"-0.25", true, -0.25},
      {"exponent", u"1e3", true, 1000},     {"empty", u"", false, 0},
      {"blanks only", u"  ", false, 0},     {"letters after", u"12a", false, 0},
      {"inner blank", u"1 2", false, 0},    {"sign after the digits", u"1-", false, 0},
      {"infinity", u"inf", false, 0},       {"not a number", u"nan", false, 0},
      {"fullwidth digit", u"１", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double out = 0;
    EXPECT_EQ(TextNumber(c.text, out), c.ok);
    // `out` is compared only on success, as a refused text such as "12a" can leave a number in it.
    if (c.ok) {
      EXPECT_EQ(out, c.number);
    }
  }
}

TEST(JetValue, EqualsOne) {
  struct Case {
    const char* name;
    FieldValue value;
    bool one;
  };
  // Texts are matched exactly, so "01" and " 1" do not count although TextNumber would read both
  // as 1.
  const Case cases[] = {
      {"integer 1", Integer(1), true},     {"integer 2", Integer(2), false},
      {"real 1", Real(1.0), true},         {"real 1.5", Real(1.5), false},
      {"date-time 1", DateTime(1), true},  {"text 1", Text(u"1"), true},
      {"text 01", Text(u"01"), false},     {"text ' 1'", Text(u" 1"), false},
      {"true (-1)", Boolean(true), false}, {"null", Null(), false},
      {"binary", Binary(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueEqualsOne(c.value), c.one) << c.name;
  }
}

}  // namespace
}  // namespace orvell::app
