#include "base/unicode.h"

#include <gtest/gtest.h>

namespace orvell {
namespace {

TEST(Unicode, RoundTripsChineseAndAstralCharacters) {
  const std::u16string text = u"雾港灯塔 a\u00e9 \U00020BB7";
  const std::string utf8 = ToUtf8(text);
  EXPECT_EQ(utf8, "\xe9\x9b\xbe\xe6\xb8\xaf\xe7\x81\xaf\xe5\xa1\x94 a\xc3\xa9 \xf0\xa0\xae\xb7");
  EXPECT_EQ(FromUtf8(utf8), text);
  std::u16string strict;
  EXPECT_TRUE(FromUtf8Strict(utf8, strict));
  EXPECT_EQ(strict, text);
}

TEST(Unicode, LoneSurrogatesBecomeReplacementCharacter) {
  const std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
  EXPECT_FALSE(IsValidUtf16(lone));
  EXPECT_EQ(ToUtf8(lone),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
  EXPECT_TRUE(IsValidUtf16(u"\U00020BB7x"));
}

TEST(Unicode, EveryUnitOutsideTheSurrogatesEncodesToItsOwnSequence) {
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u16string unit(1, static_cast<char16_t>(c));
    const std::string bytes = ToUtf8(unit);
    const size_t expected = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    ASSERT_EQ(bytes.size(), expected) << std::hex << static_cast<unsigned>(c);
    std::u16string back;
    ASSERT_TRUE(FromUtf8Strict(bytes, back)) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(back, unit) << std::hex << static_cast<unsigned>(c);
  }
  // A high surrogate last, and one before a unit that is no low surrogate.
  EXPECT_EQ(ToUtf8(std::u16string{u'x', char16_t(0xD83D)}), "x\xef\xbf\xbd");
  EXPECT_EQ(ToUtf8(std::u16string{char16_t(0xDBFF), u'\u4e00'}), "\xef\xbf\xbd\xe4\xb8\x80");
}

TEST(Unicode, StrictDecodingRefusesIllFormedBytes) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lone continuation", "\x80"},
      {"overlong slash", "\xc0\xaf"},
      {"encoded surrogate", "\xed\xa0\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80"},
      {"truncated", "\xe4\xb8"},
      {"GBK bytes", "\xd6\xd0\xce\xc4"},
  };
  for (const auto& c : cases) {
    std::u16string out = u"x";
    EXPECT_FALSE(FromUtf8Strict(c.bytes, out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    EXPECT_NE(FromUtf8(c.bytes).find(u'\uFFFD'), std::u16string::npos) << c.name;
  }
}

}  // namespace
}  // namespace orvell
