#include "text/code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>

#include <string>
#include <thread>
#include <vector>

#include "text/test_support.h"

namespace orvell::text {
namespace {

struct DecodeCase {
  const char* name;
  int code_page;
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
    EXPECT_EQ(DecodeCodePage(c.bytes, c.code_page), c.text) << c.name;
  }
}

// The code pages decoded through a table, and the bytes where their tables
// change behaviour: ASCII, the euro sign at 80, lead bytes at both ends,
// trail bytes below and above 7F, unassigned and invalid ones.
constexpr int kTableCodePages[] = {936, 950, 1252};
constexpr unsigned char kEdgeBytes[] = {0x00, 0x0A, 0x30, 0x3F, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0x81,
                                        0xA0, 0xA1, 0xA3, 0xC6, 0xC7, 0xD6, 0xF9, 0xFE, 0xFF};

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

TEST(CodePageTest, TableDecodesEveryByteAndEveryPairAsIcuDoes) {
  for (int code_page : kTableCodePages) {
    ASSERT_TRUE(HasDecodeTable(code_page)) << code_page;
    int differences = 0;
    for (int first = 0; first < 256; ++first) {
      const std::string alone = Bytes({first});
      if (DecodeCodePage(alone, code_page) != DecodeCodePageWithIcu(alone, code_page) &&
          ++differences <= 5)
        ADD_FAILURE() << code_page << ": byte " << first;
      for (int second = 0; second < 256; ++second) {
        const std::string pair = Bytes({first, second});
        if (DecodeCodePage(pair, code_page) != DecodeCodePageWithIcu(pair, code_page) &&
            ++differences <= 5)
          ADD_FAILURE() << code_page << ": bytes " << first << " " << second;
      }
    }
    EXPECT_EQ(differences, 0) << code_page;
  }
}

TEST(CodePageTest, TableDecodesInvalidAndCutOffSequencesAsIcuDoes) {
  for (int code_page : kTableCodePages) {
    int differences = 0;
    // Every pair before and after each edge byte: a lead byte whose trail is
    // a lead byte, an invalid trail that starts the next character, a
    // character cut off by the end.
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        for (unsigned char edge : kEdgeBytes) {
          for (const std::string& bytes :
               {Bytes({first, second, edge}), Bytes({edge, first, second})}) {
            if (DecodeCodePage(bytes, code_page) != DecodeCodePageWithIcu(bytes, code_page) &&
                ++differences <= 5)
              ADD_FAILURE() << code_page << ": bytes " << static_cast<int>(bytes[0] & 0xFF) << " "
                            << static_cast<int>(bytes[1] & 0xFF) << " "
                            << static_cast<int>(bytes[2] & 0xFF);
          }
        }
      }
    }
    // Runs of edge bytes of every length up to 40, from a fixed generator.
    uint32_t state = 12345;
    for (int run = 0; run < 20000; ++run) {
      std::string bytes;
      const int length = 1 + run % 40;
      for (int k = 0; k < length; ++k) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(kEdgeBytes[(state >> 16) % std::size(kEdgeBytes)]));
      }
      if (DecodeCodePage(bytes, code_page) != DecodeCodePageWithIcu(bytes, code_page) &&
          ++differences <= 5)
        ADD_FAILURE() << code_page << ": run " << run;
    }
    // Runs of ASCII of every length up to 40 between edge bytes, so that
    // ASCII taken sixteen bytes at a time ends at every place of a step.
    for (int run = 0; run < 20000; ++run) {
      std::string bytes;
      for (int piece = 0; piece < 4; ++piece) {
        state = state * 1103515245u + 12345u;
        bytes.append(static_cast<size_t>((state >> 16) % 41), static_cast<char>('a' + piece));
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(kEdgeBytes[(state >> 16) % std::size(kEdgeBytes)]));
      }
      if (run % 2 == 1) bytes.pop_back();
      if (DecodeCodePage(bytes, code_page) != DecodeCodePageWithIcu(bytes, code_page) &&
          ++differences <= 5)
        ADD_FAILURE() << code_page << ": ASCII run " << run;
    }
    EXPECT_EQ(differences, 0) << code_page;
  }
}

TEST(CodePageTest, TableDecodesEveryCutOfAPageAsIcuDoes) {
  const std::string page =
      "<p>\xA1\xA1\xB7\xA2\xD5\xB9 \xD6\xD0\xCE\xC4&nbsp;1</p>\r\n\x80\x81\x40\xFE\xFE\xFF";
  for (int code_page : kTableCodePages) {
    for (size_t length = 0; length <= page.size(); ++length) {
      const std::string_view cut(page.data(), length);
      EXPECT_EQ(DecodeCodePage(cut, code_page), DecodeCodePageWithIcu(cut, code_page))
          << code_page << ": first " << length << " bytes";
    }
  }
}

// One buffer kept from text to text, the longer and the shorter ones in
// turn, gives each text what a fresh decoding does: nothing of an earlier,
// longer text shows through.
TEST(CodePageTest, KeptBufferDecodesEachTextAsAFreshOne) {
  const std::string page =
      "<p>\xA1\xA1\xB7\xA2\xD5\xB9 \xD6\xD0\xCE\xC4&nbsp;1</p>\r\n\x80\x81\x40\xFE\xFE\xFF";
  for (int code_page : {936, 950, 1252, 65001, 54936}) {
    std::u16string kept;
    for (size_t length : {page.size(), size_t{3}, size_t{0}, page.size() - 1, size_t{9}}) {
      const std::string_view cut(page.data(), length);
      EXPECT_EQ(DecodeCodePageInto(cut, code_page, kept), DecodeCodePage(cut, code_page))
          << code_page << ": first " << length << " bytes";
    }
  }
}

TEST(CodePageTest, CodePagesOfLongerCharactersAreDecodedByIcu) {
  // GB 18030 has four-byte characters: no table, ICU's own results.
  EXPECT_FALSE(HasDecodeTable(54936));
  const std::string four_bytes = Bytes({0x81, 0x30, 0x81, 0x30, 0x41});
  EXPECT_EQ(DecodeCodePage(four_bytes, 54936), u"\u0080A");
  EXPECT_EQ(DecodeCodePage(four_bytes, 54936), DecodeCodePageWithIcu(four_bytes, 54936));
  EXPECT_FALSE(HasDecodeTable(kCodePageUtf8));
  EXPECT_THROW(HasDecodeTable(123456), CodePageError);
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
  EXPECT_EQ(ThreadLocale().primary, kLangChinese);
  EXPECT_EQ(ThreadLocale().sub, kSubLangChinesePrc);
  EXPECT_EQ(DecodeCodePage("\xA4\xA4", kCodePageAnsi), u"い");
  {
    AnsiCodePageGuard big5(950);
    EXPECT_EQ(DecodeCodePage("\xA4\xA4", kCodePageAnsi), u"中");
    EXPECT_EQ(WideToAnsi(u"中", kCodePageAnsi), "\xA4\xA4");
    EXPECT_EQ(ThreadLocale().primary, kLangChinese);
    EXPECT_EQ(ThreadLocale().sub, kSubLangChineseTaiwan);
  }
  {
    AnsiCodePageGuard western(1252);
    EXPECT_EQ(DecodeCodePage("\xE9", kCodePageAnsi), u"é");
    EXPECT_EQ(ThreadLocale().primary, 0);
  }
  EXPECT_THROW(SetAnsiCodePage(123456), CodePageError);
  EXPECT_THROW(SetAnsiCodePage(0), CodePageError);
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
