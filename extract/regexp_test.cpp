/*
 * Exercises RegExp through its public calls, on objects that no two tests share, so no test
 * depends on another's state. A test sets pattern, options and subject, runs a search and compares
 * what the object gives back; where rows of a table are looped over, each row gets a fresh object.
 * Group, MatchedOffset and ExpandReplacement read the last match, so a successful Match must come
 * first, while ReplaceAll and Split search by themselves. The literal's type picks the overload:
 * plain strings take the UTF-8 calls, u"" strings the UTF-16 ones.
 */
#include "extract/regexp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace orvell::extract {
namespace {

std::string FirstMatch(const std::string& pattern, RegExpOptions options,
                       const std::string& subject) {
  RegExp re;
  re.SetOptions(options);
  re.SetPattern(pattern);
  re.SetSubject(subject);
  return re.Match() ? re.Group(0) : "<none>";
}

// Most flags are tested as a pair of rows with the same pattern, once without and once with the
// flag. The rows give 0 rather than kDefaultRegExpOptions, whose caseless and multiline bits would
// make the "case-sensitive" and "single line ^" rows match.
TEST(RegExp, EachFlagSelectsItsCompileOption) {
  struct Case {
    const char* name;
    const char* pattern;
    RegExpOptions options;
    const char* subject;
    const char* match;
  } cases[] = {
      {"case-sensitive", "abc", 0, "xABCx", "<none>"},
      {"i caseless", "abc", kCaseless, "xABCx", "ABC"},
      {"i caseless beyond ASCII", "ä", kCaseless, "Ä", "Ä"},
      {"single line ^", "^b", 0, "a\nb", "<none>"},
      {"m multiline ^", "^b", kMultiLine, "a\nb", "b"},
      {"m any newline", "^b", kMultiLine, "a\rb", "b"},
      {"dot stops at newline", "a.b", 0, "a\nb", "<none>"},
      {"s dot-all", "a.b", kSingleLine, "a\nb", "a\nb"},
      {"x extended", "a b # note", kExtended, "ab", "ab"},
      {"u anchored", "b", kAnchored, "ab", "<none>"},
      {"u anchored at start", "a", kAnchored, "ab", "a"},
      {"greedy", "a.*b", 0, "aXbYb", "aXbYb"},
      {"a ungreedy", "a.*b", kUngreedy, "aXbYb", "aXb"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FirstMatch(c.pattern, c.options, c.subject), c.match) << c.name;
}

TEST(RegExp, NoAutoCaptureLeavesOnlyNamedGroups) {
  RegExp re;
  re.SetPattern("(a)(?<n>b)");
  // GroupCount compiles the pattern itself, so neither a subject nor a match is needed here.
  EXPECT_EQ(re.GroupCount(), 2);
  // The new option set discards the compiled code, so the next GroupCount compiles again. (a) no
  // longer captures, and the named group moves from number 2 to number 1.
  re.SetOptions(kNoAutoCapture);
  EXPECT_EQ(re.GroupCount(), 1);
  re.SetSubject("ab");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.Group(1), "b");
}

// A new object starts with options 0, not the default set, so "abc" first misses "ABC". The
// subject stays set throughout, and each Match searches it again from the start.
TEST(RegExp, ChangedOptionsTakeEffectOnTheNextMatch) {
  RegExp re;
  re.SetPattern("abc");
  re.SetSubject("ABC");
  EXPECT_FALSE(re.Match());
  re.SetOptions(kCaseless);
  EXPECT_TRUE(re.Match());
  re.SetOptions(0);
  EXPECT_FALSE(re.Match());
  // Options are still 0 here, so "AB" matches by its own case; a match also shows that the code
  // compiled for "abc" is gone.
  re.SetPattern("AB");
  EXPECT_TRUE(re.Match());
}

// "a*" could match nothing at every position of "bbb"; as empty matches are refused, the result is
// no match at all.
TEST(RegExp, EmptyMatchesAreNeverReported) {
  RegExp re;
  re.SetPattern("a*");
  re.SetSubject("bbb");
  EXPECT_FALSE(re.Match());
  re.SetSubject("baab");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.Group(0), "aa");
  EXPECT_EQ(re.MatchedOffset(), 1u);
  // The search goes on at offset 3, the end of "aa", where "a*" could match only the empty string.
  EXPECT_FALSE(re.MatchAgain());
}

TEST(RegExp, MatchAgainWalksLeftToRight) {
  RegExp re;
  re.SetPattern("\\d+");
  re.SetSubject("a1b22c333");
  std::vector<std::string> found;
  // Match starts the walk and MatchAgain goes on from the end of the previous match; false from
  // either one ends the loop.
  for (bool ok = re.Match(); ok; ok = re.MatchAgain()) found.push_back(re.Group(0));
  EXPECT_THAT(found, ::testing::ElementsAre("1", "22", "333"));
}

// SetPattern accepts the broken pattern, since compiling waits for the first use, so the error
// comes out of Match. Offset 4 is the end of "ab(c", where the engine finds the parenthesis still
// open.
TEST(RegExp, CompileErrorNamesOffsetAndEngineMessage) {
  RegExp re;
  re.SetPattern("ab(c");
  re.SetSubject("abc");
  try {
    re.Match();
    // FAIL returns from the test, so it is reached only when Match did not throw.
    FAIL() << "no error raised";
  } catch (const RegExpError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("at offset 4"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("missing closing parenthesis"));
  }
}

TEST(RegExp, MatchingWithoutPatternAsksForOne) {
  RegExp re;
  re.SetSubject("abc");
  EXPECT_THROW(re.Match(), RegExpError);
}

TEST(RegExp, NamedGroups) {
  RegExp re;
  re.SetPattern("(?<year>\\d{4})-(?<month>\\d\\d)");
  re.SetSubject("on 2024-05");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.NamedGroup("month"), 2);
  EXPECT_EQ(re.NamedGroup("day"), -1);
  EXPECT_EQ(re.Group(re.NamedGroup("year")), "2024");
  // The pattern has two groups; a number beyond them gives an empty string, not an error.
  EXPECT_EQ(re.Group(7), "");
}

// References are read left to right and each consumes its own characters: in "$$1" the "$$" gives
// a dollar sign first, so the "1" after it is plain text and the result is "$1".
TEST(RegExp, ReplacementReferences) {
  struct Case {
    const char* replacement;
    const char* expanded;
  } cases[] = {
      {"$2 $1", "Smith John"},
      {"${2}/${first}", "Smith/John"},
      {"\\2-\\1", "Smith-John"},
      {"\\g<first>", "John"},
      {"[$&]", "[John Smith]"},
      {"$_", "<<John Smith>>"},
      {"$`|$'", "<<|>>"},
      {"$+", "Smith"},
      {"$$1 \\$ \\\\", "$1 $ \\"},
      {"\\U1 \\l2 \\u2", "JOHN smith SMITH"},
      {"$9|${9}|\\9|${nosuch}", "|||"},  // groups beyond the pattern's
      {"$12", "John2"},                  // only two groups: $1 then "2"
      {"$x \\q $ \\", "$x \\q $ \\"},    // no reference: copied
      {"${unclosed", "${unclosed"},
      {"${zzzzzzzzzzzzzzzz}|\\g<zzzzzzzzzzzzzzzz>", "|"},  // long names no group has
  };
  for (const auto& c : cases) {
    RegExp re;
    re.SetPattern("(?<first>\\w+) (\\w+)");
    // The brackets lie outside the match, so that $&, $_, $` and $' each expand to a different
    // text.
    re.SetSubject("<<John Smith>>");
    ASSERT_TRUE(re.Match());
    EXPECT_EQ(re.ExpandReplacement(c.replacement), c.expanded) << c.replacement;
  }
}

TEST(RegExp, CaseFormsOfReplacement) {
  RegExp re;
  re.SetPattern("(.+)");
  re.SetSubject("hELLO wORLD-über");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.ExpandReplacement("\\F1"), "Hello world-über");
  EXPECT_EQ(re.ExpandReplacement("\\I1"), "Hello World-Über");
  EXPECT_EQ(re.ExpandReplacement("\\L1"), "hello world-über");
  EXPECT_EQ(re.ExpandReplacement("\\U1"), "HELLO WORLD-ÜBER");
}

// With no groups $+ inserts nothing; it does not fall back to the whole match, which $& gives as
// "bb".
TEST(RegExp, HighestGroupOfAPatternWithoutGroupsIsEmpty) {
  RegExp re;
  re.SetPattern("b+");
  re.SetSubject("abbc");
  ASSERT_TRUE(re.ReplaceAll("[$+|$&]"));
  EXPECT_EQ(re.Subject(), "a[|bb]c");
}

// With twelve groups "$12" is group 12, "l", and "$1" adds "a". There is no group 13, so "\13" is
// read as group 1 followed by a plain "3".
TEST(RegExp, TwoDigitGroupWhenThePatternHasIt) {
  RegExp re;
  re.SetPattern("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)");
  re.SetSubject("abcdefghijkl");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.ExpandReplacement("$12$1"), "la");
  EXPECT_EQ(re.ExpandReplacement("\\13"), "a3");
}

TEST(RegExp, ReplaceAllSearchesTheSubjectAsSet) {
  RegExp re;
  re.SetPattern("a");
  re.SetSubject("banana");
  ASSERT_TRUE(re.ReplaceAll("aa"));  // inserted text is not searched again
  EXPECT_EQ(re.Subject(), "baanaanaa");
  // Without a match ReplaceAll returns false and leaves the subject as it is, here the result of
  // the replacement before.
  re.SetPattern("x");
  EXPECT_FALSE(re.ReplaceAll("y"));
  EXPECT_EQ(re.Subject(), "baanaanaa");
}

TEST(RegExp, SplitWithLimit) {
  RegExp re;
  re.SetPattern(",\\s*");
  re.SetSubject("a, b,c,  d");
  EXPECT_THAT(re.Split(0), ::testing::ElementsAre("a", "b", "c", "d"));
  // Limit 2 allows one cut, at the first ", "; the last piece keeps its separators untouched.
  // Limit 1 allows none and gives back the whole subject.
  EXPECT_THAT(re.Split(2), ::testing::ElementsAre("a", "b,c,  d"));
  EXPECT_THAT(re.Split(1), ::testing::ElementsAre("a, b,c,  d"));
  re.SetSubject(",x,");
  // A separator at either end yields an empty piece there, so two separators still make three
  // pieces.
  EXPECT_THAT(re.Split(0), ::testing::ElementsAre("", "x", ""));
}

TEST(RegExp, InvalidUtf8SubjectIsRepaired) {
  RegExp re;
  re.SetPattern(".+");
  re.SetSubject(std::string("a\xff\xc0z", 4));
  ASSERT_TRUE(re.Match());
  // Neither 0xFF nor 0xC0 can occur in valid UTF-8, and each becomes its own U+FFFD, so the bytes
  // EF BF BD appear twice.
  EXPECT_EQ(re.Group(0), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
}

TEST(RegExp, ErrorOffsetCountsTheUtf8BytesOfThePattern) {
  // The engine reports the place in UTF-16 units; the message tells it in
  // bytes of the pattern's UTF-8 form: 3 + 3 + 1 + 1 for "中文(a".
  RegExp re;
  re.SetPattern(u"中文(a");
  re.SetSubject(u"x");
  try {
    re.Match();
    FAIL() << "no error";
  } catch (const RegExpError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("at offset 8: missing closing parenthesis"));
  }
}

TEST(RegExp, MatchedOffsetAndLengthCountUtf8Bytes) {
  RegExp re;
  re.SetPattern(u"b+é");
  re.SetSubject(u"中\U0001F600bbé");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.Group16(0), u"bbé");
  // The first character takes 3 bytes and the emoji 4, which gives 7, where UTF-16 units would
  // give 1 + 2 = 3. The match is 1 + 1 + 2 = 4 bytes but 3 units.
  EXPECT_EQ(re.MatchedOffset(), 7u);
  EXPECT_EQ(re.MatchedLength(), 4u);
}

TEST(RegExp, LoneSurrogatesBecomeReplacementCharacters) {
  // The engine matches valid UTF-16 only; a lone surrogate in the subject or
  // the replacement becomes U+FFFD as on the way to UTF-8, pairs stay whole.
  const std::u16string high(1, char16_t(0xD800)), low(1, char16_t(0xDC00));
  struct Case {
    const char* name;
    std::u16string subject;
    std::u16string replacement;
    std::u16string expected;  // after replacing every "." by the replacement
  } cases[] = {
      {"lone high", u"a" + high + u"b", u"<$&>", u"<a><\uFFFD><b>"},
      {"lone low", low + u"a", u"<$&>", u"<\uFFFD><a>"},
      {"high at the end", u"a" + high, u"<$&>", u"<a><\uFFFD>"},
      {"pair is one character", u"\U0001F600", u"<$&>", u"<\U0001F600>"},
      {"low before high", low + high, u"<$&>", u"<\uFFFD><\uFFFD>"},
      {"lone surrogate in the replacement", u"ab", high + u"$&", u"\uFFFDa\uFFFDb"},
  };
  for (const auto& c : cases) {
    RegExp re;
    re.SetPattern(u".");
    re.SetSubject(c.subject);
    EXPECT_TRUE(re.ReplaceAll(std::u16string_view(c.replacement))) << c.name;
    EXPECT_EQ(re.Subject16(), c.expected) << c.name;
  }
}

// (?J) lets two groups share a name: (x) is group 1 and the two named n are 2 and 3. On "b" only
// group 3 takes part, yet the name still means group 2, so both named references insert nothing
// and $3 inserts "b".
TEST(RegExp, DuplicateNamesGiveTheFirstGroupOfTheName) {
  RegExp re;
  re.SetPattern(u"(?J)(x)?(?<n>a)|(?<n>b)");
  EXPECT_EQ(re.NamedGroup(u"n"), 2);
  re.SetSubject(u"b");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.ExpandReplacement(u"[${n}|\\g<n>|$3]"), u"[||b]");
}

TEST(RegExp, Utf16AndUtf8CallsAgree) {
  RegExp re;
  re.SetPattern("(?<w>\\w+)é");
  re.SetSubject("über café, niño");
  EXPECT_EQ(re.Pattern16(), u"(?<w>\\w+)é");
  EXPECT_EQ(re.NamedGroup("w"), re.NamedGroup(u"w"));
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.Group(1), "caf");
  EXPECT_EQ(re.Group16(1), u"caf");
  EXPECT_EQ(re.ExpandReplacement("\\U1"), "CAF");
  EXPECT_EQ(re.ExpandReplacement(u"\\U1"), u"CAF");
  // The split begins at the start of the subject although a match was already found, so the text
  // before "café" is the first piece.
  EXPECT_THAT(re.Split16(0), ::testing::ElementsAre(u"über ", u", niño"));
  // The é is matched outside group w, so replacing by "[$1]" drops it.
  EXPECT_TRUE(re.ReplaceAll(u"[$1]"));
  EXPECT_EQ(re.Subject(), "über [caf], niño");
}

TEST(RegExp, ResourceLimitCountsAsNoMatch) {
  // Nested quantifiers backtrack exponentially on a failing subject; the
  // engine's limit ends the attempt, which is reported as no match.
  RegExp re;
  re.SetPattern("^(a|aa|a?a?)+$");
  re.SetSubject(std::string(40, 'a') + "b");
  // Without multiline ^ holds only at offset 0, so once that attempt is given up no other start
  // can match. Match returns false and does not throw.
  EXPECT_FALSE(re.Match());
}

TEST(RegExp, StartPositionOverTheLimitHidesNoLaterMatch) {
  // The first line backtracks past any limit; the search passes over that
  // start position and still finds and replaces the lines after it.
  const std::string subject = std::string(40, 'a') + "b\nab\naa\na\n";
  RegExp re;
  re.SetOptions(kMultiLine);
  re.SetPattern("^(a|aa|a?a?)+$");
  re.SetMatchLimit(100000);
  re.SetSubject(subject);
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.Group(0), "aa");
  // The first line takes 40 + 1 + 1 = 42 bytes and "ab" with its newline 3 more, so "aa" starts at
  // 45.
  EXPECT_EQ(re.MatchedOffset(), 45u);
  ASSERT_TRUE(re.MatchAgain());
  EXPECT_EQ(re.Group(0), "a");
  EXPECT_FALSE(re.MatchAgain());
  // ReplaceAll searches from the start of the subject, even though MatchAgain has just run to its
  // end.
  EXPECT_TRUE(re.ReplaceAll("<$&>"));
  EXPECT_EQ(re.Subject(), std::string(40, 'a') + "b\nab\n<aa>\n<a>\n");
}

TEST(RegExp, PatternsThatTheLocatingSearchWrapsKeepTheirMeaning) {
  // After a start position over the limit the search runs again with the
  // pattern wrapped in a group: leading settings, alternatives, an open \Q
  // run and an extended-mode comment at the end must survive the wrapping.
  struct Case {
    const char* name;
    std::string pattern;
    RegExpOptions options;
    std::string expected;  // the subject after replacing by "<$&>"
  };
  const std::string slow = std::string(30, 'a') + "b";  // over the limit
  // Each row breaks a plain wrapping differently. A setting such as (*NO_JIT) counts only at the
  // very start of a pattern, and an unclosed \Q or a # comment would swallow a parenthesis put
  // right after it.
  const Case cases[] = {
      {"alternatives", "^(a|aa|a?a?)+$|c", kMultiLine, slow + "\n<c>\n"},
      {"leading setting", "(*NO_JIT)^(a|aa|a?a?)+$|c", kMultiLine, slow + "\n<c>\n"},
      {"open quote run", "^(a|aa|a?a?)+$|\\Qc", kMultiLine, slow + "\n<c>\n"},
      {"comment at the end", "^(a|aa|a?a?)+$|c # ends the pattern", kMultiLine | kExtended,
       slow + "\n<c>\n"},
  };
  for (const auto& c : cases) {
    RegExp re;
    re.SetOptions(c.options);
    re.SetPattern(c.pattern);
    // The limit must be low enough for the first line to exceed it, as otherwise the locating
    // search would not run and the rows would prove nothing about it.
    re.SetMatchLimit(20000);
    re.SetSubject(slow + "\nc\n");
    EXPECT_TRUE(re.ReplaceAll("<$&>")) << c.name;
    EXPECT_EQ(re.Subject(), c.expected) << c.name;
  }
}

TEST(RegExp, SearchEndsAfterTooManyStartPositionsOverTheLimit) {
  // Text built so that every line is over the limit: the search passes over
  // a bounded number of them and then ends, so the time stays bounded.
  std::string subject;
  // That makes 65 lines of 25 characters, and ^ allows one start position in each. The 65th
  // exceeds the allowance of 64, so the search ends before it reaches the tail, which would match.
  for (int i = 0; i < RegExp::kMaxLimitHits + 1; ++i) subject += std::string(24, 'a') + "b\n";
  const std::string tail = "aa\n";
  RegExp re;
  re.SetOptions(kMultiLine);
  re.SetPattern("^(a|aa|a?a?)+$");
  re.SetMatchLimit(2000);
  re.SetSubject(subject + tail);
  EXPECT_FALSE(re.Match());
  // One line fewer: the match behind them is found.
  re.SetSubject(subject.substr(25) + tail);
  // Cutting 25 characters removes exactly one line and leaves 64, which is still allowed. Setting
  // the subject begins a new search, so the earlier hits no longer count.
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.Group(0), "aa");
}

}  // namespace
}  // namespace orvell::extract
