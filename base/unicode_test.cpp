/*
 * Tests the conversions both ways: fixed texts against known bytes, single units there and back,
 * and long pseudo-random texts against a plain encoder kept here. The random texts are there for
 * the SSE2 block loop of EncodeUtf8, which short texts never enter. Ill-formed bytes go through
 * both the strict and the lenient decoder.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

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
  // The expected literal is split because b is a hex digit and would otherwise be read as part of
  // the \xbd escape.
  EXPECT_EQ(ToUtf8(lone),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
  EXPECT_TRUE(IsValidUtf16(u"\U00020BB7x"));
}

TEST(Unicode, EveryUnitOutsideTheSurrogatesEncodesToItsOwnSequence) {
  // The counter is wider than a unit: a char16_t would wrap from 0xFFFF to 0 and the loop would
  // not end.
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    // A lone surrogate encodes as U+FFFD, so it can't come back as itself.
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

// The encoder one code point at a time, as the reference for long texts.
std::string EncodeByCodePoints(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For D842 DFB7: 0x42 << 10 is 0x10800, plus 0x3B7 and 0x10000 gives U+20BB7. The ++i skips
      // the low half, which the condition has checked to exist.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(Unicode, LongMixedTextsEncodeAsUnitByUnit) {
  // Runs of ASCII and of Chinese are encoded a block at a time: texts of
  // every length up to a few blocks, made of runs of each kind with the
  // edges of the ranges, put the runs' ends at every place in a block.
  const std::u16string palette[] = {
      u"ab\r\n",
      u"\u96fe\u6e2f\u706f\u5854\u3000",
      u"\u0800\uD7FF\uE000\uFFFF",
      u"\u007F\u0080\u07FF",
      u"\U00020BB7",
      std::u16string{char16_t(0xD800)},
      std::u16string{char16_t(0xDFFF)},
  };
  // A fixed seed gives the same texts in each run, so the round number in a failure is enough to
  // find its text again.
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    const size_t target = next() % 40;
    while (text.size() < target) {
      // Runs meet at random, so a D800 run followed by a DFFF run forms a real pair at the seam,
      // which both encoders must join into U+103FF.
      const std::u16string& run = palette[next() % std::size(palette)];
      for (size_t repeat = next() % 12; repeat > 0; --repeat) text += run;
    }
    ASSERT_EQ(ToUtf8(text), EncodeByCodePoints(text)) << "round " << round;
  }
}

TEST(Unicode, StrictDecodingRefusesIllFormedBytes) {
  // Each case breaks another rule of DecodeOne: ED allows a second byte up to 9F, so A0 fails; F4
  // stops at 8F, so 90 fails.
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
    // Starts non-empty, so the check below shows that a refusal clears it.
    std::u16string out = u"x";
    EXPECT_FALSE(FromUtf8Strict(c.bytes, out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    EXPECT_NE(FromUtf8(c.bytes).find(u'\uFFFD'), std::u16string::npos) << c.name;
  }
}

}  // namespace
}  // namespace orvell
