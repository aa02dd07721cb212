#include "text/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "text/test_support.h"

namespace orvell::text {
namespace {

struct DecodeCase {
  const char* name;
  int codePage;
  std::string bytes;
  std::u16string text;
};

TEST(CodePageTest, DecodesWithMicrosoftTables) {
  const DecodeCase cases[] = {
      {"gbk", 936, "\xB7\xA2\xD5\xB9 \xD6\xD0\xCE\xC4", u"发展 中文"},
      {"gbk euro sign at 80", 936, "\x80", u"\u20AC"},
      {"gbk lead byte at the end", 936, "a\x81", u"a\uFFFD"},
      {"big5", 950, "\xB5\x6F\xAE\x69 \xA4\xA4\xA4\xE5", u"發展 中文"},
      {"utf-8", 65001, "\xE4\xB8\xAD", u"中"},
      {"utf-8 invalid byte", 65001, "a\xFF", u"a\uFFFD"},
      {"nul kept in the middle", 936, std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeCodePage(c.bytes, c.codePage), c.text) << c.name;
  }
}

TEST(CodePageTest, EncodingPutsQuestionMarkForCharactersTheCodePageLacks) {
  // Hangul and a lone surrogate exist in neither Chinese code page.
  EXPECT_EQ(EncodeCodePage(u"a\uAC00b", 936), "a?b");
  EXPECT_EQ(EncodeCodePage(u"a\uAC00b", 950), "a?b");
  EXPECT_EQ(EncodeCodePage(std::u16string(u"x\xD800y"), 936), "x?y");
  EXPECT_EQ(EncodeCodePage(u"发展", 936), "\xB7\xA2\xD5\xB9");
  EXPECT_EQ(EncodeCodePage(u"發展", 950), "\xB5\x6F\xAE\x69");
}

TEST(CodePageTest, CStringFormsStopAtTheFirstNul) {
  EXPECT_EQ(AnsiToWide(std::string("\xD6\xD0\0\xCE\xC4", 5), 936), u"中");
  EXPECT_EQ(WideToAnsi(std::u16string(u"中\0文", 3), 936), "\xD6\xD0");
  EXPECT_EQ(AnsiToWide("", 936), u"");
}

TEST(CodePageTest, AnsiCodePageIsASettingThatDrivesTheLocale) {
  EXPECT_EQ(AnsiCodePage(), 936);
  EXPECT_EQ(ThreadLocale().Primary, kLangChinese);
  EXPECT_EQ(ThreadLocale().Sub, kSubLangChinesePrc);
  EXPECT_EQ(DecodeCodePage("\xA4\xA4", kCodePageAnsi), u"い");
  {
    AnsiCodePageGuard big5(950);
    EXPECT_EQ(DecodeCodePage("\xA4\xA4", kCodePageAnsi), u"中");
    EXPECT_EQ(WideToAnsi(u"中", kCodePageAnsi), "\xA4\xA4");
    EXPECT_EQ(ThreadLocale().Primary, kLangChinese);
    EXPECT_EQ(ThreadLocale().Sub, kSubLangChineseTaiwan);
  }
  {
    AnsiCodePageGuard western(1252);
    EXPECT_EQ(DecodeCodePage("\xE9", kCodePageAnsi), u"é");
    EXPECT_EQ(ThreadLocale().Primary, 0);
  }
  EXPECT_THROW(SetAnsiCodePage(123456), ECodePageError);
  EXPECT_THROW(SetAnsiCodePage(0), ECodePageError);
  EXPECT_EQ(AnsiCodePage(), 936);
}

TEST(CodePageTest, GbkAndBig5MapBetweenSimplifiedAndTraditional) {
  // 发展 (GBK) <-> 發展 (Big5); 中文 is the same in both scripts.
  EXPECT_EQ(GbkToBig5("\xB7\xA2\xD5\xB9 \xD6\xD0\xCE\xC4"), "\xB5\x6F\xAE\x69 \xA4\xA4\xA4\xE5");
  EXPECT_EQ(Big5ToGbk("\xB5\x6F\xAE\x69 \xA4\xA4\xA4\xE5"), "\xB7\xA2\xD5\xB9 \xD6\xD0\xCE\xC4");
  EXPECT_EQ(GbkToBig5(""), "");
  // Hiragana are in GBK but not in Microsoft's Big5.
  EXPECT_EQ(GbkToBig5("\xA4\xA4"), "?");
}

TEST(CodePageTest, ConvertersServeSeveralThreadsAtOnce) {
  const std::string gbk = "\xB7\xA2\xD5\xB9 \xD6\xD0\xCE\xC4";
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (DecodeCodePage(gbk, 936) != u"发展 中文") ++failures[t];
        if (EncodeCodePage(u"發展", 950) != "\xB5\x6F\xAE\x69") ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace orvell::text
