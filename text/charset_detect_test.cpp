/*
 * Checks the encoding guesses from the single counters up to the stream entry point. Samples are
 * built byte by byte or encoded from text, then run through the decision rules, the scoring pass,
 * the locale probe or the round-trip comparison. The expected scores are exact, so a changed
 * weight in the scoring pass shows up here even when the final guess stays the same.
 */
#include "text/charset_detect.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/unicode.h"
#include "text/code_page.h"
#include "text/test_support.h"

namespace orvell::text {
namespace {

// Takes int because values above 7F in a braced list of char would be a narrowing error where char
// is signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Utf16(std::u16string_view text, bool big_endian) {
  std::string out;
  for (char16_t u : text) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// Each UTF-16 unit is widened with two zero bytes, which is right only for text without surrogate
// pairs.
std::string Ucs4LE(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
    out += std::string(2, '\0');
  }
  return out;
}

struct GuessCase {
  const char* name;
  std::string sample;
  bool allow_probe;
  CharsetGuess expected;
};

TEST(CharsetDetectTest, DecisionRules) {
  std::string zero_to3_f;
  // 29 of these 64 bytes count as control bytes but only one is a NUL, which makes the sample
  // binary and not UTF-16.
  for (int b = 0; b < 0x40; ++b) zero_to3_f += static_cast<char>(b);
  std::string long_ascii_with_form_feed(200, 'x');
  // One control byte in 200 stays below both limits: it is not more than 1, and 8 * 1 is less than
  // 200.
  long_ascii_with_form_feed[100] = '\f';

  // In the Big5 case both scores are 24, so the one Big5-only pair, A4 40, decides.
  const GuessCase cases[] = {
      {"empty sample", "", false, CharsetGuess::Utf16LE},
      {"plain ascii", "Chapter one\r\n\tIt was a dark night.\n", true, CharsetGuess::Unknown},
      {"ascii with one form feed", long_ascii_with_form_feed, false, CharsetGuess::Unknown},
      {"two chinese characters in utf-8", Bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}), false,
       CharsetGuess::Utf8},
      {"the same in gbk, no probe", Bytes({0xD6, 0xD0, 0xCE, 0xC4}), false, CharsetGuess::Unknown},
      {"three characters in big5 with a big5-only pair",
       Bytes({0xB2, 0xC4, 0xA4, 0x40, 0xB3, 0xB9}), false, CharsetGuess::Big5},
      {"eleven ascii characters in utf-16le", Utf16(u"Hello world", false), false,
       CharsetGuess::Utf16LE},
      {"eleven ascii characters in utf-16be", Utf16(u"Hello world", true), false,
       CharsetGuess::Utf16BE},
      {"four-byte unicode", Ucs4LE(u"Hello world"), false, CharsetGuess::Binary},
      {"bytes 00 to 3F", zero_to3_f, false, CharsetGuess::Binary},
      // 81..A0 leads score for GBK only: D = 100.
      {"gbk-only lead bytes", Bytes({0x81, 0x40, 0x95, 0x41, 0x61}), false, CharsetGuess::Gbk},
      // FA..FE leads score 16 for GBK against 8 for Big5.
      {"fa lead bytes", Bytes({0xFA, 0x41, 0xFB, 0x42}), false, CharsetGuess::Gbk},
      // C7 followed by 40..FE is a GBK-only pair.
      {"gbk-only pair breaks a tie", Bytes({0xC7, 0xC0, 0xB0, 0xA1}), false, CharsetGuess::Gbk},
  };
  for (const GuessCase& c : cases) {
    EXPECT_EQ(DetectBufferCharset(c.sample, c.allow_probe), c.expected) << c.name;
  }
}

TEST(CharsetDetectTest, WorkedScores) {
  // E4 adds 1 to GBK and Big5, AD adds 8 to each and 96 adds 8 to GBK alone, giving 17 and 9. The
  // second UTF-8 sequence comes from the look-ahead at AD.
  const CharsetScores utf8 = ScoreCharsetSample(Bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}));
  EXPECT_EQ(utf8.gbk, 17);
  EXPECT_EQ(utf8.big5, 9);
  EXPECT_EQ(utf8.utf8, 64);
  EXPECT_EQ(utf8.utf8_sequences, 2);
  EXPECT_EQ(utf8.lead_positions, 3);

  // Neither D0 nor C4 is a UTF-8 continuation byte, so both leads score 1 for GBK and 1 for Big5.
  const CharsetScores gbk = ScoreCharsetSample(Bytes({0xD6, 0xD0, 0xCE, 0xC4}));
  EXPECT_EQ(gbk.gbk, 2);
  EXPECT_EQ(gbk.big5, 2);
  EXPECT_EQ(gbk.big5_only_pairs, 0);
  EXPECT_EQ(gbk.gbk_only_pairs, 0);

  const CharsetScores big5 = ScoreCharsetSample(Bytes({0xB2, 0xC4, 0xA4, 0x40, 0xB3, 0xB9}));
  EXPECT_EQ(big5.gbk, 24);
  EXPECT_EQ(big5.big5, 24);
  EXPECT_EQ(big5.big5_only_pairs, 1);
  EXPECT_EQ(big5.gbk_only_pairs, 0);

  // The three NULs and 0C are all control bytes. The NUL before 0C starts no pair.
  const CharsetScores nuls = ScoreCharsetSample(Bytes({0x41, 0x00, 0x00, 0x00, 0x0C}));
  EXPECT_EQ(nuls.control, 4);
  EXPECT_EQ(nuls.odd_nuls, 2);   // offsets 1 and 3
  EXPECT_EQ(nuls.even_nuls, 1);  // offset 2
  EXPECT_EQ(nuls.nul_pairs, 2);
}

TEST(CharsetDetectTest, Gb2312PairsNeverTipTheScores) {
  // Both bytes in A1..FE, the first at most F7: GBK and Big5 score alike.
  std::string sample;
  for (int lead = 0xA1; lead <= 0xF7; lead += 3) {
    for (int trail = 0xA1; trail <= 0xFE; trail += 7) {
      sample += static_cast<char>(lead);
      sample += static_cast<char>(trail);
    }
  }
  // Only the scores must agree; the pair counters may differ, since a lead such as AA followed by
  // A1..FE counts as a Big5-only pair.
  const CharsetScores s = ScoreCharsetSample(sample);
  EXPECT_EQ(s.gbk, s.big5);
}

TEST(CharsetDetectTest, LocaleProbeDecidesGbkAgainstBig5) {
  const std::string gbk = EncodeCodePage(u"中文小说第一章", 936);
  const std::string big5 = EncodeCodePage(u"中文小說第一章", 950);
  {
    AnsiCodePageGuard prc(936);
    // These four bytes tie at 2 to 2 with no exclusive pairs, so the decision falls to the probe
    // and thus to the locale.
    EXPECT_EQ(DetectBufferCharset(Bytes({0xD6, 0xD0, 0xCE, 0xC4}), true), CharsetGuess::Gbk);
    EXPECT_EQ(LocaleCharsetProbe(gbk), CharsetGuess::Gbk);
    // Big5 bytes read as GBK are kana and rare signs that Big5 cannot hold.
    EXPECT_EQ(LocaleCharsetProbe(big5), CharsetGuess::Big5);
  }
  {
    AnsiCodePageGuard taiwan(950);
    EXPECT_EQ(LocaleCharsetProbe(big5), CharsetGuess::Big5);
  }
  {
    AnsiCodePageGuard western(1252);
    // The same tie under a locale that is not Chinese stays open.
    EXPECT_EQ(DetectBufferCharset(Bytes({0xD6, 0xD0, 0xCE, 0xC4}), true), CharsetGuess::Unknown);
    EXPECT_EQ(LocaleCharsetProbe(gbk), CharsetGuess::Unknown);
  }
}

TEST(CharsetDetectTest, RoundTripComparison) {
  const std::string a =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The percentages in the cases below hold for this length only.
  ASSERT_EQ(a.size(), 124u);
  auto with_changes = [&](int count) {
    std::string t = a;
    // Changes lie 13 bytes apart, and neighbouring bytes of the text differ, so each counts as one
    // difference and is never taken for a shift. Nine changes reach offset 109, still inside the
    // text.
    for (int i = 0; i < count; ++i) t[static_cast<std::size_t>(5 + 13 * i)] = '#';
    return t;
  };
  // In the last case neither c against d nor d against e can be realigned, so 2 of 5 bytes differ,
  // 40 per cent.
  struct Case {
    const char* name;
    std::string sample, round_tripped;
    bool matches;
  } cases[] = {
      {"identical", a, a, true},
      {"empty sample", "", "", true},
      {"7 of 124 bytes differ (5%)", a, with_changes(7), true},
      {"8 of 124 bytes differ (6%)", a, with_changes(8), true},
      {"9 of 124 bytes differ (7%)", a, with_changes(9), false},
      {"the round trip lost one byte", "abcdefgh", "abdefgh", true},
      {"the round trip gained one byte", "abcdefgh", "abXcdefgh", true},
      {"nothing alike", "abcdefgh", "12345678", false},
      // Within two bytes of the end a lost byte is not realigned.
      {"a lost byte near the end counts", "abcde", "abde", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundTripMatches(c.sample, c.round_tripped), c.matches) << c.name;
  }
}

TEST(CharsetDetectTest, StreamEntryReadsAtMost4096BytesFromThePosition) {
  std::string data(5000, 'a');
  // Six bytes replace six, so the length stays 5000 and the characters lie at offsets 4 to 9 of
  // the second sample.
  data.replace(4100, 6, "\xE4\xB8\xAD\xE6\x96\x87");
  std::istringstream stream(data);
  EXPECT_EQ(DetectCharset(stream, false), CharsetGuess::Unknown);  // the UTF-8 lies beyond 4096
  EXPECT_EQ(stream.tellg(), 4096);
  EXPECT_EQ(DetectCharset(stream, false), CharsetGuess::Utf8);
  // The second read gets only 904 bytes and hits the end; tellg would return -1 had DetectCharset
  // not cleared the stream's flags.
  EXPECT_EQ(stream.tellg(), 5000);
  // At the end the sample is empty.
  EXPECT_EQ(DetectCharset(stream, false), CharsetGuess::Utf16LE);
}

}  // namespace
}  // namespace orvell::text
