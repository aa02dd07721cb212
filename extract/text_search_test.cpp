#include "extract/text_search.h"

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "extract/upper_table.h"

namespace orvell::extract {
namespace {

TEST(UpperTable, MapsEachCodeUnitToItsUpperCase) {
  const char16_t* up = UpperTable();
  EXPECT_EQ(up[u'a'], u'A');
  EXPECT_EQ(up[u'Z'], u'Z');
  EXPECT_EQ(up[u'ä'], u'Ä');
  EXPECT_EQ(up[u'ω'], u'Ω');
  EXPECT_EQ(up[u'ж'], u'Ж');
  EXPECT_EQ(up[u'中'], u'中');
  EXPECT_EQ(up[u'ß'], u'ß');      // upper case is two letters: stays
  EXPECT_EQ(up[0xD801], 0xD801);  // surrogates stay
  EXPECT_EQ(up[u'ｑ'], u'Ｑ');    // full-width letters
  EXPECT_EQ(UpperTable(), up);    // built once
}

TEST(PosText, Table) {
  struct Case {
    std::u16string needle, haystack;
    int start, pos;
  } cases[] = {
      {u"B", u"abcabc", 1, 2},  {u"b", u"ABCABC", 3, 5},
      {u"bc", u"abcabc", 6, 0},                        // not enough left
      {u"ÄB", u"xäb", 1, 2},    {u"", u"abc", 2, 2},   // empty needle gives start
      {u"", u"abc", 9, 9},      {u"a", u"abc", 0, 0},  // start 0
      {u"a", u"abc", -3, 0},    {u"", u"", 1, 0},      // empty haystack
      {u"abcd", u"abc", 1, 0},  {u"<!doc", u"x<!DOCTYPE html>", 1, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PosText(c.needle, c.haystack, c.start), c.pos)
        << ToUtf8(c.needle) << " in " << ToUtf8(c.haystack) << " from " << c.start;
}

TEST(ReplaceTextAll, IgnoresCaseAndDoesNotRescan) {
  struct Case {
    std::u16string text, oldText, newText, result;
  } cases[] = {
      {u"a&NBSP;b&nbsp;c", u"&nbsp;", u" ", u"a b c"},
      {u"aaa", u"a", u"aa", u"aaaaaa"},
      {u"aaaa", u"aa", u"a", u"aa"},
      {u"ÄäÄ", u"ä", u"x", u"xxx"},
      {u"abc", u"", u"x", u"abc"},
      {u"", u"a", u"x", u""},
      {u"abc", u"abcd", u"x", u"abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceTextAll(c.text, c.oldText, c.newText), c.result);
}

TEST(IndexOfText, FoldsAsciiOnly) {
  const std::vector<std::u16string> items = {u"i", u"M", u"s", u"Ä"};
  EXPECT_EQ(IndexOfText(u"m", items), 1);
  EXPECT_EQ(IndexOfText(u"I", items), 0);
  EXPECT_EQ(IndexOfText(u"ä", items), -1);
  EXPECT_EQ(IndexOfText(u"x", items), -1);
  EXPECT_EQ(IndexOfText(u"x", {}), -1);
}

}  // namespace
}  // namespace orvell::extract
