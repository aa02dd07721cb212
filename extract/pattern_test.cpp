/*
 * Checks the text-cutting notation with fixed inputs and exact expected results: how a pattern is
 * recognised, then wildcard extraction and replacement, splitting, regular-expression replacement
 * and the list helpers. Tables are walked with EXPECT, which records a failure and goes on, so one
 * run can name several failing rows by their input or name. The tests share no variables and do
 * not depend on each other's order. Within a test the order of calls can matter: where a caller's
 * RegExp is reused or a list grows, later checks build on the calls before them.
 */
#include "extract/pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/unicode.h"

using ::testing::ElementsAre;

namespace orvell::extract {
namespace {

// Takes the skip token before the capture token, as ExtractByPattern does. Both are plain strings,
// so swapping them would still compile but would drop the captures and return the skipped text.
std::u16string Extract(const std::u16string& text, const std::u16string& pattern,
                       bool whole_match = false) {
  return ExtractByPattern(text, pattern, u"||", u"[*]", u"(*)", whole_match);
}

// The flag letters have their own meanings here: "u" anchors, "a" makes quantifiers ungreedy and
// "g" turns off automatic capturing, so "g" does not mean "replace all".
TEST(ParseRegexNotation, Table) {
  struct Case {
    const char16_t* input;
    bool slash;
    const char16_t* pattern;  // after the call
    RegExpOptions options;    // after the call (starts at 0x7F)
  } cases[] = {
      {u"/abc/i", true, u"abc", kCaseless},
      {u"/a\\d+/IS", true, u"a\\d+", kCaseless | kSingleLine},
      {u"/abc/", false, u"/abc/", 0x7F},  // nothing after the slash
      {u"/a.b/", false, u"/a.b/", 0x7F},
      {u"//i", false, u"//i", 0x7F},  // empty expression
      {u"/x/u", true, u"x", kAnchored},
      {u"/x/a", true, u"x", kUngreedy},
      {u"/x/g", true, u"x", kNoAutoCapture},
      {u"/x/mx", true, u"x", kMultiLine | kExtended},
      {u"/x/qz", true, u"x", 0},          // unknown letters ignored
      {u"/x/i?", true, u"x", kCaseless},  // last character may be anything
      {u"/x/i/", true, u"x", 0},          // a slash at the end stops the flags
      {u"/x/1i", false, u"/x/1i", 0x7F},  // non-letter before the last
      {u"/a/b/s", true, u"a/b", kSingleLine},
      {u"a.*b", true, u"a.*b", kCaseless | kSingleLine},  // promoted
      {u"\\d+", true, u"\\d+", kCaseless | kSingleLine},
      {u"abc", false, u"abc", 0x7F},
      {u"", false, u"", 0x7F},
      {u"/", false, u"/", 0x7F},
  };
  for (const auto& c : cases) {
    std::u16string pattern = c.input;
    // Starting with bits already set shows two things: a rejected pattern leaves the options
    // alone, and an accepted one replaces them. Flags merely added to the old value would still
    // read 0x7F.
    RegExpOptions options = 0x7F;
    EXPECT_EQ(ParseRegexNotation(pattern, options), c.slash) << ToUtf8(c.input);
    EXPECT_EQ(pattern, c.pattern) << ToUtf8(c.input);
    EXPECT_EQ(options, c.options) << ToUtf8(c.input);
  }
}

// The wildcard tokens and "||" must stay false, or wildcard patterns would be promoted to
// expressions. The test is purely textual: "C:\Windows" counts because it holds "\W", while
// "C:\Program" does not, as "\P" is not in the list.
TEST(LooksLikeRegex, Table) {
  struct Case {
    const char16_t* text;
    bool regex;
  } cases[] = {
      {u"a\\wb", true},       {u"\\S", true},   {u"\\D", true},  {u"\\T", true},
      {u"\\B", true},         {u"a\\.b", true}, {u"a\\?", true}, {u"[^>]", true},
      {u"a.*", true},         {u"a.+", true},   {u"a+?", true},  {u"a*?", true},
      {u"(?!x)", true},       {u"(?<n>", true}, {u"\\x", false}, {u"a.b", false},
      {u"(*)", false},        {u"[*]", false},  {u"||", false},  {u"C:\\Program", false},
      {u"C:\\Windows", true}, {u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeRegex(c.text), c.regex) << ToUtf8(c.text);
}

TEST(ExtractByPattern, ContentMarkers) {
  const std::u16string start = u"<!--BookContent Start-->", end = u"<!--BookContent End-->";
  const std::u16string pattern = start + u"(*)" + end;
  EXPECT_EQ(Extract(u"head" + start + u"<p>Text</P>" + end + u"tail", pattern), u"<p>Text</P>");
  EXPECT_EQ(Extract(u"<!--bookcontent START-->Ab<!--BOOKCONTENT end-->", pattern), u"Ab");
  // An empty capture and a failed match both give "", so a caller cannot tell them apart from the
  // result.
  EXPECT_EQ(Extract(start + end, pattern), u"");
  EXPECT_EQ(Extract(u"no markers", pattern), u"");
  EXPECT_EQ(Extract(start + u"no end", pattern), u"");
  EXPECT_EQ(Extract(end + u"x" + start, pattern), u"");  // end only before start
}

// The capture runs from the first marker to the nearest "</tr>" after it, so it keeps the "</td>"
// in between and never reaches the second row.
TEST(ExtractByPattern, DescriptionUsesFirstMarkerAndFirstEndAfterIt) {
  const std::u16string page =
      u"<tr><td>【内容简介】<br>First Part</td></tr><tr><td>【内容简介】second</td></tr>";
  EXPECT_EQ(Extract(page, u"【内容简介】(*)</tr>"), u"<br>First Part</td>");
}

// In "xAaaBmmCccDy" the parts A, B, C and D are found in turn; "aa" and "cc" are kept and "mm" is
// passed over. The separator goes in only once some text has been collected: "ABxC" gives "x", but
// "AxBC" gives "x||". The position of a piece in the result therefore does not always tell which
// capture it came from.
TEST(ExtractByPattern, Table) {
  struct Case {
    const char* name;
    std::u16string text, pattern;
    bool whole;
    std::u16string result;
  } cases[] = {
      {"two captures", u"xAaaBmmCccDy", u"A(*)B[*]C(*)D", false, u"aa||cc"},
      {"whole match", u"xAaaBmmCccDy", u"A(*)B[*]C(*)D", true, u"AaaBmmCccD"},
      {"empty first capture", u"ABxC", u"A(*)B(*)C", false, u"x"},
      {"empty second capture", u"AxBC", u"A(*)B(*)C", false, u"x||"},
      {"leading capture", u"abcXdef", u"(*)X", false, u"abc"},
      {"leading capture whole", u"abcXdef", u"(*)X", true, u"abcX"},
      {"trailing capture", u"abcXdef", u"X(*)", false, u"def"},
      {"trailing capture whole", u"abcXdef", u"X(*)", true, u"Xdef"},
      {"trailing capture joined", u"AxBy", u"A(*)B(*)", false, u"x||y"},
      {"token after text end", u"abcX", u"X(*)", false, u""},
      {"adjacent tokens", u"AxyB", u"A(*)(*)B", false, u""},
      {"skip then capture", u"<a href=x>Name</a>", u"<a[*]>(*)</a>", false, u"Name"},
      {"no token", u"abc", u"abc", false, u""},
      {"empty text", u"", u"A(*)B", false, u""},
      {"first occurrence only", u"A1 A2B", u"A(*)B", false, u"1 A2"},
      {"case kept in capture", u"<B>MiXeD</b>", u"<b>(*)</B>", false, u"MiXeD"},
      {"non-ASCII not folded", u"ÄxÄ", u"ä(*)ä", false, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Extract(c.text, c.pattern, c.whole), c.result) << c.name;
}

// Tokens and separator come from the call. With "{c}" as the capture token, "a{c}b{c}c" leaves the
// literals a, b and c, which enclose 1 and 2.
TEST(ExtractByPattern, OtherTokensAndSeparators) {
  EXPECT_EQ(ExtractByPattern(u"a1b2c", u"a{c}b{c}c", u";", u"{s}", u"{c}", false), u"1;2");
  EXPECT_EQ(ExtractByPattern(u"abc", u"a(*)c", u"||", u"", u"", false), u"");
}

TEST(ReplaceByPattern, Table) {
  struct Case {
    const char* name;
    std::u16string text, pattern, replacement, result;
  } cases[] = {
      {"closing tags", u"<p>a</p><b>b</B></P>", u"</(*)>", u"", u"<p>a<b>b"},
      {"comments", u"a<!-- x -->b<!--y-->c", u"<!--(*)-->", u"", u"abc"},
      {"no tokens ignores case", u"Foo foo FOO", u"foo", u"bar", u"bar bar bar"},
      {"capture reference", u"[b]x[/b] and [b]y[/b]", u"[b](*)[/b]", u"<$1>", u"<x> and <y>"},
      {"no match", u"plain", u"<(*)>", u"", u"plain"},
      {"skip token", u"<a href=1>x</a>", u"<a[*]>", u"", u"x</a>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceByPattern(c.text, c.pattern, c.replacement), c.result) << c.name;
}

// In the doubling row the capture "x" turns "<x>" into "<xx>", which matches again, so the work
// ends after that round. In the trailing row the capture is "x>", hence "<x>>". With nested
// comments the first round removes "<!--1<!--2-->", from the first opening to the nearest end,
// which strands "3-->" in the text.
TEST(ReplaceByPattern, ReplacementThatRecreatesItsMatchEnds) {
  struct Case {
    const char* name;
    std::u16string text, pattern, replacement, result;
  } cases[] = {
      {"replacement is the match", u"<x>", u"<(*)>", u"<$1>", u"<x>"},
      {"replacement doubles the match", u"<x>", u"<(*)>", u"<$1$1>", u"<xx>"},
      {"replacement holds a fixed match", u"a<b>c", u"<(*)>", u"[<y>]", u"a[<y>]c"},
      {"trailing capture grows", u"<x>", u"<(*)", u"<$1>", u"<x>>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceByPattern(c.text, c.pattern, c.replacement), c.result) << c.name;
  // Legitimate repetition still runs to the end: nested comments need two
  // rounds, distinct tags one round each.
  EXPECT_EQ(ReplaceByPattern(u"a<!--1<!--2-->3-->b<!--4-->c", u"<!--(*)-->", u""), u"a3-->bc");
  EXPECT_EQ(ReplaceByPattern(u"</a>1</b>2</c>3</d>", u"</(*)>", u""), u"123");
}

TEST(ReplaceByPattern, LongReplacementsOfDistinctSpansRunToTheEnd) {
  // Each span is its own match, so each takes one round; the replacement is
  // twenty times longer than the span and holds no match itself, so the text
  // grows far past four times its length before the last span is replaced.
  const std::u16string filler(200, u'-');
  std::u16string text, expected;
  for (int i = 0; i < 300; ++i) {
    const std::u16string word = u"w" + FromUtf8(std::to_string(i));
    text += u"[b]" + word + u"[/b] ";
    expected += u"<strong>" + word + filler + u"</strong> ";
  }
  // The text has 3490 units, so the size limit is 4 * 3490 + 4096 = 18056. Each round adds 210
  // units and the 70th passes the limit; the other 230 spans must still be replaced, since they
  // consist of original text only.
  const std::u16string result =
      ReplaceByPattern(text, u"[b](*)[/b]", u"<strong>$1" + filler + u"</strong>");
  // Proves that the limit really was passed; with shorter filler the checks below could hold
  // without testing that case.
  EXPECT_GT(result.size(), kMaxPatternGrowth * text.size() + kPatternGrowthSlack);
  EXPECT_EQ(result.find(u"[b]"), std::u16string::npos);
  EXPECT_EQ(result, expected);
}

TEST(ReplaceByPattern, MatchRecreatedFromTheTextAroundItStopsAtTheSizeLimit) {
  // "<" + capture + ">" becomes "<" + ten dashes + capture: no match on its
  // own, but the next ">" of the text closes a new, longer one every round.
  const std::u16string text = u"<x" + std::u16string(3000, u'>');
  const std::u16string dashes(10, u'-');
  // For 3002 units this is 4 * 3002 + 4096 = 16104. A round removes one ">" and adds ten dashes, a
  // gain of 9, so round 1456 reaches 16106 and the next match is refused. That is well before the
  // 3000 ">" or the 3003 permitted rounds run out, so only the size limit can end the loop.
  const size_t limit = kMaxPatternGrowth * text.size() + kPatternGrowthSlack;
  const std::u16string result = ReplaceByPattern(text, u"<(*)>", u"<" + dashes + u"$1");
  EXPECT_GT(result.size(), limit);
  // The size is checked between rounds, so the text can overshoot by no more than one round's
  // growth.
  EXPECT_LE(result.size(), limit + dashes.size());
  // After one round the twelfth unit would be "x"; a dash there shows that a second round put its
  // dashes in front of the first.
  EXPECT_EQ(result.substr(0, 12), u"<" + dashes + u"-");
}

TEST(SplitText, Literal) {
  EXPECT_THAT(SplitText(u"a||b||", u"||"), ElementsAre(u"a", u"b", u""));
  EXPECT_THAT(SplitText(u"", u"||"), ElementsAre(u""));
  EXPECT_THAT(SplitText(u"abc", u""), ElementsAre(u"abc"));
  EXPECT_THAT(SplitText(u"aXbxc", u"X"), ElementsAre(u"a", u"bxc"));  // case-sensitive
  EXPECT_THAT(SplitText(u"abc", u"||"), ElementsAre(u"abc"));
}

// Without a flag after it the closing slash is no notation, so the slashes belong to what is
// searched for and the text has none. With the flag, "\s+" takes both spaces as one separator and
// leaves no empty piece between them.
TEST(SplitText, SlashNotationSplitsAtMatches) {
  EXPECT_THAT(SplitText(u"one  two\tthree", u"/\\s+/"), ElementsAre(u"one  two\tthree"));
  EXPECT_THAT(SplitText(u"one  two\tthree", u"/\\s+/i"), ElementsAre(u"one", u"two", u"three"));
  EXPECT_THAT(SplitText(u"aXbxc", u"/x/i"), ElementsAre(u"a", u"b", u"c"));
  EXPECT_THAT(SplitText(u"1,2;3", u"[,;]+?"), ElementsAre(u"1", u"2", u"3"));  // promoted
  EXPECT_THAT(SplitText(u"abc", u"/x/i"), ElementsAre(u"abc"));
  RegExp re;  // the caller's object is set up and kept
  EXPECT_THAT(SplitText(u"a-b", u"/-/s", &re), ElementsAre(u"a", u"b"));
  EXPECT_EQ(re.Pattern(), "-");
  EXPECT_EQ(re.Options(), kSingleLine);
}

// "\S+" is greedy and runs over the second dash up to the space, so one match removes both parts
// of the suffix. The image expression asks for double quotes, which is why the single-quoted tag
// stays as it was.
TEST(RegexReplace, ConversionPatterns) {
  EXPECT_EQ(RegexReplace(u"雾港灯塔-全本-最新章节 下", u"/-\\S+/is", u""), u"雾港灯塔 下");
  const std::u16string img = u"/<img[^>]*?src=\"([^\"]*?)\"[^>]*?>/is";
  EXPECT_EQ(RegexReplace(u"照片：<IMG class=a SRC=\"pic1.jpg\" alt=x>。<img src='p2.png'>", img,
                         u"[img=$1]$1[/img]"),
            u"照片：[img=pic1.jpg]pic1.jpg[/img]。<img src='p2.png'>");
}

// Flags given in slash notation replace the default set instead of adding to it: "/b/m" is
// case-sensitive and leaves "ABC" alone, while a bare "b" matches. The promoted row needs both of
// its flags, "i" for the letters and "s" to let the dot cross the line break.
TEST(RegexReplace, Table) {
  struct Case {
    const char* name;
    std::u16string subject, pattern, replacement, result;
  } cases[] = {
      {"(reg) plain text, any case", u"Foo fOO", u"(reg)foo", u"x", u"x x"},
      {"empty subject", u"", u"/a/i", u"x", u""},
      {"empty pattern", u"abc", u"", u"x", u"abc"},
      {"#13 inserts CR", u"a;b", u"/;/i", u"#13#10", u"a\r\nb"},
      {"#space inserts nothing", u"a;b", u"/;/i", u"#space", u"ab"},
      {"no match", u"abc", u"/x/i", u"y", u"abc"},
      {"closing slash last is no notation", u"a/x/b", u"/x/", u"-", u"a-b"},
      {"default options are caseless", u"ABC", u"b", u"x", u"AxC"},
      {"slash flags replace the default", u"ABC", u"/b/m", u"x", u"ABC"},
      {"groups", u"2024-05", u"/(\\d+)-(\\d+)/s", u"$2/$1", u"05/2024"},
      {"promoted with i and s", u"A\nB", u"a.*b", u"x", u"x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RegexReplace(c.subject, c.pattern, c.replacement), c.result) << c.name;
}

TEST(RegexReplace, CompileErrorIsRaisedWithEngineDetails) {
  try {
    RegexReplace(u"abc", u"/a(b/i", u"");
    // Without this line a call that raises nothing would pass the test.
    FAIL() << "no error raised";
  } catch (const std::runtime_error& e) {
    // The offset counts from the start of the stripped expression "a(b", whose missing parenthesis
    // is noticed at its end, after 3 characters.
    EXPECT_THAT(e.what(), ::testing::HasSubstr("offset 3"));
  }
}

// The second call must take over nothing from the first: a new pattern or option set drops the
// compiled code, and "m" gives way to "i".
TEST(RegexReplace, CallersObjectIsReusedAndKept) {
  RegExp re;
  EXPECT_EQ(RegexReplace(u"aaa", u"/a/m", u"b", &re), u"bbb");
  EXPECT_EQ(RegexReplace(u"xyz", u"/Y/i", u"-", &re), u"x-z");
  EXPECT_EQ(re.Pattern(), "Y");
  EXPECT_EQ(re.Options(), kCaseless);
}

// The engine runs with its own UTF check switched off, so the subject is repaired before matching.
// A replaced text therefore carries U+FFFD, whereas without a match the caller's input comes back
// with its surrogate intact.
TEST(RegexReplace, LoneSurrogatesCrossTheBoundarySafely) {
  const std::u16string subject = std::u16string(u"a") + char16_t(0xD800) + u"b";
  EXPECT_EQ(RegexReplace(subject, u"/b/i", u"c"), u"a\uFFFDc");
  EXPECT_EQ(RegexReplace(subject, u"/x/i", u"c"), subject);  // untouched
}

// "#space" works in one direction only: decoding removes it, but encoding leaves blanks as they
// are. In the second line both spellings vanish and the two blanks between the tokens remain.
TEST(ConvertLineTokens, BothDirections) {
  EXPECT_EQ(ConvertLineTokens(u"a#13#10b#space c", true), u"a\r\nb c");
  EXPECT_EQ(ConvertLineTokens(u"#13 #SPACE #space", true), u"\r  ");
  EXPECT_EQ(ConvertLineTokens(u"a\r\nb c", false), u"a#13#10b c");
}

// AddText returns the old length, which is not always the index: "a" lands at index 0 although the
// call gives 1. An empty first value is likewise overwritten by the next one.
TEST(AddToList, TextAndFlag) {
  Texts items = {u""};
  EXPECT_EQ(AddText(items, u"a"), 1);  // the lone empty element is replaced
  EXPECT_THAT(items, ElementsAre(u"a"));
  EXPECT_EQ(AddText(items, u"b"), 1);
  EXPECT_THAT(items, ElementsAre(u"a", u"b"));
  Texts none;
  EXPECT_EQ(AddText(none, u""), 0);
  EXPECT_EQ(AddText(none, u"x"), 1);  // holds one empty string: replaced
  EXPECT_THAT(none, ElementsAre(u"x"));
  // Flags have no such replacement rule, so the returned number is the element's index.
  Flags flags;
  EXPECT_EQ(AddFlag(flags, true), 0);
  EXPECT_EQ(AddFlag(flags, false), 1);
  EXPECT_THAT(flags, ElementsAre(true, false));
}

TEST(Siblings, RegexGroupAndCapture) {
  const std::u16string text = u"Author: Shen Zhiyuan; Year: 2024";
  EXPECT_EQ(RegexGroup(text, u"/Year: (\\d+)/i", u"1"), u"2024");
  EXPECT_EQ(RegexGroup(text, u"/(?<who>Shen \\w+)/m", u"who"), u"Shen Zhiyuan");
  // "Year" does occur in the text, but RegexGroup does not fall back to default options as
  // RegexReplace does.
  EXPECT_EQ(RegexGroup(text, u"Year", u"0"), u"");  // not slash notation
  EXPECT_EQ(RegexGroup(text, u"/nothing/i", u"0"), u"");
  EXPECT_EQ(RegexGroupFirst(text, u"/Month: (\\d+)/i||/Year: (\\d+)/i", u"1"), u"2024");
  EXPECT_EQ(RegexCapture(text, u"/author: (?<name>[^;]+)/i"), u"Shen Zhiyuan");
  EXPECT_EQ(RegexCapture(text, u"/(\\d+)/i"), u"2024");
}

// The "(reg)" prefix is accepted in either letter case. What follows must still be promoted to
// slash notation, as "\d" achieves here.
TEST(Siblings, ExtractFirst) {
  const std::u16string page = u"<h1>Title</h1><p class=a>Body 42</p>";
  EXPECT_EQ(ExtractFirst(page, u"<h2>(*)</h2>||<h1>(*)</h1>"), u"Title");
  EXPECT_EQ(ExtractFirst(page, u"(REG)Body (\\d+)||<h1>(*)</h1>"), u"42");
  EXPECT_EQ(ExtractFirst(page, u"/Body (\\d+)/i||<h1>(*)</h1>"), u"42");
  // "(reg)" with an expression that does not look like one gives nothing.
  EXPECT_EQ(ExtractFirst(page, u"(reg)(Title)"), u"");
  EXPECT_EQ(ExtractFirst(page, u"<h3>(*)</h3>"), u"");
}

// Each pair works on the result of the one before, so order counts. If "<br>" goes first, its CR
// LF is then turned into "_" as white space; if white space goes first, the line break survives.
TEST(Siblings, ReplaceList) {
  EXPECT_EQ(ReplaceList(u"a<br>b  c", u"<br>||#13#10||/\\s+/i||_"),
            u"a_b_c");  // CR LF is white space
  EXPECT_EQ(ReplaceList(u"a<br>b  c", u"/\\s+/i||_||<br>||#13#10"), u"a\r\nb_c");
  EXPECT_EQ(ReplaceList(u"x[b]y[/b]", u"[b](*)[/b]||<$1>|| ||ignored"), u"x<y>");
  EXPECT_EQ(ReplaceList(u"Foo", u"(reg)o||0"), u"F00");
  // An odd number of entries leaves the last pattern with an empty replacement, so its matches are
  // deleted.
  EXPECT_EQ(ReplaceList(u"abc", u"b"), u"ac");  // missing last replacement
}

}  // namespace
}  // namespace orvell::extract
