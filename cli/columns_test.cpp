/*
 * Checks width counting, cutting and wrapping on ASCII and Chinese text. Wrapping runs from a
 * table of cases, each compared with its exact result; the lines are then measured again with
 * Columns, so the width limit is tested apart from the expected strings.
 */
#include "cli/columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/unicode.h"

namespace orvell::app {
namespace {

TEST(CliColumns, WideCharactersTakeTwoColumns) {
  EXPECT_EQ(Columns(u"abc"), 3u);
  EXPECT_EQ(Columns(u"雾港灯塔"), 8u);
  EXPECT_EQ(Columns(u"a，b"), 4u);
  EXPECT_EQ(Columns(u"\U00020000x"), 3u);  // a pair, wide
  // Three wide characters and the one-column "…" fill the 7; a fourth would need 9.
  EXPECT_EQ(ToUtf8(CutTo(u"雾港灯塔-沈知远", 7)), "雾港灯…");
}

TEST(CliColumns, WrapBreaksAtSpacesOrBetweenWideCharactersWithinTheWidth) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t columns;
    const char* wrapped;
  };
  // In the bracket case "转换（" fits 6 columns, but the break moves back before "（", leaving "转换".
  const Case cases[] = {
      {"fits", "convert N books", 20, "convert N books"},
      {"at spaces", "convert N books at once", 10, "convert N\nbooks at\nonce"},
      {"a word longer than a line stays whole", "see --books-from here", 6,
       "see\n--books-from\nhere"},
      {"breaks kept", "one two\nthree four", 8, "one two\nthree\nfour"},
      {"between wide characters", "同时转换多本书籍", 6, "同时转\n换多本\n书籍"},
      {"never before closing punctuation", "每行一个，空行跳过", 8, "每行一\n个，空行\n跳过"},
      {"never after an opening bracket", "转换（默认）结束", 6, "转换\n（默\n认）结\n束"},
      {"mixed", "读取 FILE 中的 NovelID，每行一个", 16, "读取 FILE 中的\nNovelID，每行一\n个"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wrapped = WrapTo(c.text, c.columns);
    EXPECT_EQ(wrapped, c.wrapped);
    std::istringstream lines(wrapped);
    for (std::string line; std::getline(lines, line);) {
      // Only a lone word longer than a line may run over.
      const bool lone_word = std::all_of(line.begin(), line.end(), [](char ch) {
        // Where char is signed, UTF-8 bytes above 0x7F are negative and would pass as ASCII
        // without the cast.
        return ch != ' ' && static_cast<unsigned char>(ch) < 0x80;
      });
      if (!lone_word) {
        EXPECT_LE(Columns(FromUtf8(line)), c.columns) << line;
      }
    }
  }
}

}  // namespace
}  // namespace orvell::app
