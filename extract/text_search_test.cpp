#include "extract/text_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/ascii.h"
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
    std::u16string text, old_text, new_text, result;
  } cases[] = {
      {u"a&NBSP;b&nbsp;c", u"&nbsp;", u" ", u"a b c"},
      {u"aaa", u"a", u"aa", u"aaaaaa"},
      {u"aaaa", u"aa", u"a", u"aa"},
      {u"ÄäÄ", u"ä", u"x", u"xxx"},
      {u"abc", u"", u"x", u"abc"},
      {u"", u"a", u"x", u""},
      {u"abc", u"abcd", u"x", u"abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceTextAll(c.text, c.old_text, c.new_text), c.result);
}

TEST(IndexOfText, FoldsAsciiOnly) {
  const std::vector<std::u16string> items = {u"i", u"M", u"s", u"Ä"};
  EXPECT_EQ(IndexOfText(u"m", items), 1);
  EXPECT_EQ(IndexOfText(u"I", items), 0);
  EXPECT_EQ(IndexOfText(u"ä", items), -1);
  EXPECT_EQ(IndexOfText(u"x", items), -1);
  EXPECT_EQ(IndexOfText(u"x", {}), -1);
}

// The searches as they were first written, one unit at a time: the
// references the scanning forms are held to.
int ReferencePosText(std::u16string_view needle, std::u16string_view haystack, int start) {
  if (haystack.empty() || start <= 0) return 0;
  if (needle.empty()) return start;
  const char16_t* up = UpperTable();
  const size_t n = needle.size();
  if (haystack.size() < n) return 0;
  for (size_t q = static_cast<size_t>(start) - 1; q + n <= haystack.size(); ++q) {
    size_t k = 0;
    while (k < n && up[haystack[q + k]] == up[needle[k]]) ++k;
    if (k == n) return static_cast<int>(q + 1);
  }
  return 0;
}

std::u16string ReferenceReplaceTextAll(std::u16string_view text, std::u16string_view old_text,
                                       std::u16string_view new_text) {
  if (old_text.empty()) return std::u16string(text);
  std::u16string out;
  size_t copied = 0;
  for (int p = ReferencePosText(old_text, text, 1); p > 0;
       p = copied < text.size() ? ReferencePosText(old_text, text, static_cast<int>(copied) + 1)
                                : 0) {
    out.append(text.substr(copied, static_cast<size_t>(p) - 1 - copied));
    out += new_text;
    copied = static_cast<size_t>(p) - 1 + old_text.size();
  }
  out.append(text.substr(copied));
  return out;
}

// Units where the searches could go wrong: letters whose upper case is
// shared (s, S, long s; i, I, dotless i; sigma in three forms; k and the
// Kelvin sign, which stays apart), sharp s, the bytes the pages are searched
// for, CJK, the ideographic space and both halves of a surrogate pair.
constexpr char16_t kTrickyUnits[] = {
    u's',      u'S', u'\u017F', u'i',      u'I', u'\u0131', u'\u03A3', u'\u03C3', u'\u03C2',
    u'k',      u'K', u'\u212A', u'\u00DF', u'<', u'>',      u'/',      u'&',      u';',
    u'!',      u'-', u'\\',     u'%',      u'u', u'U',      u'\r',     u'\n',     u'\u4E2D',
    u'\u3000', u' ', 0xD83D,    0xDE00,    u'a', u'A'};

// Texts of tricky units from a fixed generator, of every length up to `max`.
class TrickyTexts {
 public:
  std::u16string Next(size_t max) {
    std::u16string text;
    const size_t length = Draw() % (max + 1);
    for (size_t k = 0; k < length; ++k)
      text.push_back(kTrickyUnits[Draw() % std::size(kTrickyUnits)]);
    return text;
  }

 private:
  uint32_t Draw() {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 16;
  }
  uint32_t state_ = 2024;
};

TEST(UpperTable, PreimageHoldsEveryUnitThatUpperCasesToIt) {
  const char16_t* up = UpperTable();
  std::vector<std::vector<char16_t>> expected(0x10000);
  for (size_t c = 0; c < 0x10000; ++c) expected[up[c]].push_back(static_cast<char16_t>(c));
  size_t largest = 0;
  for (size_t u = 0; u < 0x10000; ++u) {
    char16_t units[kMaxUpperPreimage];
    const size_t count = UpperPreimage(static_cast<char16_t>(u), units);
    ASSERT_EQ(count, expected[u].size()) << u;
    largest = std::max(largest, count);
    for (size_t k = 0; k < std::min(count, kMaxUpperPreimage); ++k)
      ASSERT_EQ(units[k], expected[u][k]) << u;
  }
  // S: s, S and the long s. Every search keeps to one scan of four units.
  char16_t units[kMaxUpperPreimage];
  ASSERT_EQ(UpperPreimage(u'S', units), 3u);
  EXPECT_EQ(std::u16string(units, 3), u"Ss\u017F");
  EXPECT_EQ(UpperPreimage(u'\u212A', units), 1u);  // the Kelvin sign is its own upper case
  EXPECT_LE(largest, 4u);
}

TEST(TextSearch, ScanningFormsFindWhatTheUnitByUnitFormsFind) {
  TrickyTexts texts;
  for (int round = 0; round < 20000; ++round) {
    const std::u16string haystack = texts.Next(40);
    const std::u16string needle = texts.Next(4);
    const int start = round % 7;
    ASSERT_EQ(PosText(needle, haystack, start), ReferencePosText(needle, haystack, start)) << round;
    ASSERT_EQ(ReplaceTextAll(haystack, needle, u"#"),
              ReferenceReplaceTextAll(haystack, needle, u"#"))
        << round;
    const size_t from = static_cast<size_t>(round % 5);
    ASSERT_EQ(FindText(haystack, needle, from), std::u16string_view(haystack).find(needle, from))
        << round;
    const std::u16string lower_needle = AsciiLowerCopy(needle);
    ASSERT_EQ(FindAsciiFolded(haystack, lower_needle, from),
              AsciiLowerCopy(haystack).find(lower_needle, from))
        << round;
    const std::u16string other = texts.Next(5);
    if (needle.size() >= 2 && other.size() >= 2) {
      ASSERT_EQ(
          ContainsAnyText(haystack, {needle, other}),
          ReferencePosText(needle, haystack, 1) > 0 || ReferencePosText(other, haystack, 1) > 0)
          << round;
    }
    if (!needle.empty()) {
      ASSERT_EQ(FindUnit(haystack, needle[0], from),
                std::u16string_view(haystack).find(needle[0], from))
          << round;
      ASSERT_EQ(FindAnyUnit(haystack, needle, from),
                std::u16string_view(haystack).find_first_of(needle, from))
          << round;
    }
  }
}

TEST(TextSearch, EachUnitOfASetIsVisitedWhereTheVisitGoesOn) {
  // The visit skips ahead by varying steps, across and within the blocks
  // of sixteen, and stops after a varying number of places; what it is
  // shown is what a unit-by-unit walk with the same steps sees.
  TrickyTexts texts;
  for (int round = 0; round < 20000; ++round) {
    const std::u16string text = texts.Next(round % 2 == 0 ? 40 : 90);
    const std::u16string units = texts.Next(4);
    if (units.empty()) continue;
    const size_t from = static_cast<size_t>(round % 19);
    const size_t stop_after = static_cast<size_t>(round % 11);
    auto step = [](size_t at) { return at + 1 + (at * 7) % 18; };
    std::vector<size_t> seen, expected;
    ForEachUnitOf(text, units, from, [&](size_t at) {
      seen.push_back(at);
      return seen.size() == stop_after ? kNotFound : step(at);
    });
    for (size_t at = from; at < text.size();) {
      if (units.find(text[at]) == std::u16string::npos) {
        ++at;
        continue;
      }
      expected.push_back(at);
      if (expected.size() == stop_after) break;
      at = step(at);
    }
    ASSERT_EQ(seen, expected) << round;
  }
}

TEST(TextSearch, LongTextsAcrossEveryBlockBoundary) {
  // A needle at every offset of a long text, so every scan meets it in each
  // place of its blocks and in the tail after the last whole block.
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at + 3 <= length; ++at) {
      std::u16string text(length, u'\u4E2D');
      text.replace(at, 3, u"<P>");
      EXPECT_EQ(PosText(u"<p>", text, 1), static_cast<int>(at + 1)) << length << " " << at;
      EXPECT_EQ(FindText(text, u"<P>"), at);
      EXPECT_EQ(FindAsciiFolded(text, u"<p>"), at);
      EXPECT_EQ(FindUnit(text, u'>'), at + 2);
      EXPECT_EQ(FindAnyUnit(text, u">P"), at + 1);
      EXPECT_EQ(FindText(text, u"<P>", at + 1), kNotFound);
      EXPECT_TRUE(ContainsAnyText(text, {u"<!--", u"<p>"}));
      EXPECT_FALSE(ContainsAnyText(text, {u"<!--", u"<?xml"}));
    }
  }
  // A long needle is looked for by its first and last units: each unit
  // between must still match, at every offset and in every case.
  const std::u16string_view marker = u"<!--BookContent Start-->";
  const std::u16string_view lower_marker = u"<!--bookcontent start-->";
  const std::u16string_view near_miss = u"<!--BookContent Stxrt-->";
  for (size_t length = marker.size(); length <= 60; ++length) {
    for (size_t at = 0; at + marker.size() <= length; ++at) {
      std::u16string text(length, u'中');
      text.replace(at, marker.size(), near_miss);
      EXPECT_EQ(FindText(text, marker), kNotFound) << length << " " << at;
      EXPECT_EQ(FindAsciiFolded(text, lower_marker), kNotFound) << length << " " << at;
      text.replace(at, marker.size(), marker);
      EXPECT_EQ(FindText(text, marker), at) << length << " " << at;
      EXPECT_EQ(FindAsciiFolded(text, lower_marker), at) << length << " " << at;
      EXPECT_EQ(FindText(text, marker, at + 1), kNotFound) << length << " " << at;
    }
  }
}

}  // namespace
}  // namespace orvell::extract
