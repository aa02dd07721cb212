/*
 * Holds the three conversions HtmlToText, DecodeNumericEntities and UnescapeUnicode to exact
 * results. Tables of input and wanted text go through RunTable or a loop of their own, and they
 * pin down single rules and the order in which the passes meet. A further test joins markup pieces
 * at random and compares HtmlToText with the slow reference, which finds joins that no table
 * names. The last tests read GBK pages below ORVELL_EXAMPLES_DIR, cut a section out and convert
 * it, so they need that directory at run time. No test leaves state behind for another.
 */
#include "extract/html_to_text.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "base/unicode.h"
#include "extract/html_to_text_reference.h"
#include "extract/pattern.h"

namespace orvell::extract {
namespace {

using enum BlankLineMode;

// One row of a table. The name appears only in the failure message; the text must match to the
// last code unit, so a stray CR or a space of another kind fails the row.
struct Case {
  const char* name;
  std::u16string html;
  // Makes a difference only if the text holds both "<" and ">" once its entities and escapes are
  // decoded; in other rows any mode would give the same result.
  BlankLineMode mode;
  std::u16string text;
};

// Uses EXPECT_EQ, which does not end the test, so one run reports every row that fails. The input
// is printed as UTF-8 next to the row's name because several rows differ only in characters that
// look alike.
void RunTable(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(HtmlToText(c.html, c.mode), c.text) << c.name << ": " << ToUtf8(c.html);
}

// Without both "<" and ">" the text skips the markup passes, so line breaks, tabs and outer spaces
// stay as they came. The "entity table" row is different: its decoded "<>" sends it through those
// passes, and it comes out whole because "<>" is no tag.
TEST(HtmlToText, PlainTextKeepsItsLayout) {
  // Entities are replaced row by row, so what one row makes can be taken by a later row.
  // "&amp;lt;" becomes "&lt;" and then "<", while "&amp;amp;" stops at "&amp;" because a
  // replacement is not searched again by its own row. A row runs only if its exact name occurs,
  // but then takes every case of it: "a&NBSP;b" stays, yet in "a&NBSP;b&nbsp;c" both go. In "&#65
  // B" the space is the one character dropped after the digits, which gives "AB".
  RunTable({
      {"blank text unchanged", u"  \r\n \t\r\n ", DropBlankLines, u"  \r\n \t\r\n "},
      {"empty", u"", DropBlankLines, u""},
      {"line breaks and spacing kept", u"  a\r\n\r\n  b  \r\n", TrimLineSpaces,
       u"  a\r\n\r\n  b  \r\n"},
      {"nbsp", u"a&nbsp;b", KeepLines, u"a b"},
      {"capitals alone stay", u"a&NBSP;b", DropBlankLines, u"a&NBSP;b"},
      {"capitals go once lower case occurs", u"a&NBSP;b&nbsp;c", DropBlankLines, u"a b c"},
      {"entity table", u"&lt;&gt;&quot;&acute;&reg;&times;&divide;", DropBlankLines, u"<>\"'?×÷"},
      {"quotes and dashes", u"&ldquo;&rdquo;&lsquo;&rsquo;&hellip;&mdash;", DropBlankLines,
       u"“”‘’…—"},
      {"amp first", u"&amp;lt;", DropBlankLines, u"<"},
      {"double-escaped amp", u"&amp;amp;", DropBlankLines, u"&amp;"},
      {"numeric references", u"&#20320;&#22909;", DropBlankLines, u"你好"},
      {"reference without semicolon", u"&#65 B", DropBlankLines, u"AB"},
      {"hex-style reference", u"&#x41;", DropBlankLines, u"&#41;"},
      {"reference at end", u"ab&#", DropBlankLines, u"ab&#"},
      {"reference above U+FFFF", u"&#128512;", DropBlankLines, u"\U0001F600"},
      {"percent escape", u"%u4F60", DropBlankLines, u"你"},
      {"backslash escapes", u"\\u4f60\\u597d", DropBlankLines, u"你好"},
  });
}

// Tabs become spaces and existing line breaks are dropped before any tag is looked at, so the
// breaks in the result come from block tags or numeric references alone.
TEST(HtmlToText, Markup) {
  // "1 < 2\r\n3 > 2" holds both signs and so loses its CR LF, which joins "2" and "3" into "1 < 23
  // > 2", though no tag is found in it. "first<br><br>second" first gives two CR LF in a row, and
  // these are then reduced to one.
  RunTable({
      {"two paragraphs", u"<p>one</p>\r\n<p>two</p>", DropBlankLines, u"one\r\ntwo"},
      {"script dropped", u"<script type=\"text/javascript\">var a = 1 < 2;</script>text",
       DropBlankLines, u"text"},
      {"style and head dropped", u"<head><title>T</title></head><style>p{}</style>body",
       DropBlankLines, u"body"},
      {"double br gives one break", u"first<br><br>second<br/><br />third", DropBlankLines,
       u"first\r\nsecond\r\nthird"},
      {"comments and declarations", u"<!DOCTYPE html><?xml version=\"1.0\"?>a<!-- c -->b",
       DropBlankLines, u"ab"},
      {"attributes with quotes", u"<font color=\"red\" title='a>b'>x</font>", DropBlankLines, u"x"},
      {"apostrophe in double quotes", u"<font title=\"it's\">x</font>", DropBlankLines, u"x"},
      {"double quote in single quotes", u"<b title='a\"b'>x</b>", DropBlankLines, u"x"},
      {"unclosed quote keeps the tag", u"<b title='a>x", DropBlankLines, u"<b title='a>x"},
      {"links and images", u"<a href=\"u\">go</a><img src=x.png>", DropBlankLines, u"go"},
      {"tabs become spaces", u"<b>a\tb</b>", DropBlankLines, u"a b"},
      {"comparison signs count as markup", u"1 < 2\r\n3 > 2", DropBlankLines, u"1 < 23 > 2"},
      {"numeric reference in markup", u"<p>&#20320;</p>", DropBlankLines, u"你"},
      {"block tag prefix matches", u"a<param name=x>b", DropBlankLines, u"a\r\nb"},
  });
}

// Inputs that take the one-pass shortcuts (entities, block tags, closing
// tags, runs of line breaks, passes left out when no tag or blank line can
// be found) and the inputs that
// must fall back to the passes they stand for; each result is what the
// passes themselves gave.
TEST(HtmlToText, ShortcutsGiveWhatThePassesGive) {
  // Many rows depend on the order of the passes. Taking "</a>" out of "x<</a>/b>y<br>" leaves
  // "x</b>y", and the new tag must go too, giving "xy". "&amp;nbsp;" ends as "&nbsp;" because the
  // row for that name has already run when "&amp;" is replaced. References are decoded before runs
  // of breaks are reduced, so three "&#13;&#10;" in a row give one CR LF, while "a&#13;<br>&#10;b"
  // gives CR, CR LF, LF, which holds no doubled CR LF and stays. In "&#12&#1234567890" the second
  // "&" is the character dropped after 12, so "#1234567890" is left as text.
  RunTable({
      {"an entity in two cases, the exact one present", u"a&NBSP;b&nbsp;c<br>d", DropBlankLines,
       u"a b c\r\nd"},
      {"a name with a long s, upper-cased to the exact one's", u"&nb\u017Fp;&nbsp;<br>x",
       DropBlankLines, u"x"},
      {"only a case variant present: kept", u"a&NBSP;b<br>c", DropBlankLines, u"a&NBSP;b\r\nc"},
      {"\"&amp;\" makes a new name: row by row", u"&amp;nbsp;&lt;<br>x", DropBlankLines,
       u"&nbsp;<\r\nx"},
      {"names cut short and case variants", u"&Lt;&lt;&ldquo;&LDQUO;&l<br>&", DropBlankLines,
       u"<<\u201C\u201C&l\r\n&"},
      {"a dotless i is no letter of a name", u"&lt&gt;&quot;&QUOT;&\u0131;<br>", DropBlankLines,
       u"&lt>\"\"&\u0131;"},
      {"a closing tag that joins \"<\" and \"/b>\" into a new one", u"x<</a>/b>y<br>",
       DropBlankLines, u"xy"},
      {"closing tags in both cases and one named by a long s", u"</p></P></\u017F>z<br>",
       DropBlankLines, u"z"},
      {"a closing tag with a space up to the next \">\"", u"a</b </p>c<br>", DropBlankLines, u"ac"},
      {"a closing tag holding another's start", u"</a> </b</a> q<br>", DropBlankLines, u"</b q"},
      {"an empty closing tag", u"</>t<br>", DropBlankLines, u"t"},
      {"a closing tag never closed", u"<br>end</", DropBlankLines, u"end</"},
      {"a closing tag with digits, and one never closed", u"<br>a</b1>c</B1>d</", DropBlankLines,
       u"acd</"},
      {"a run of three breaks made one", u"a<br><br><br>b<p>\r\n</p>c", DropBlankLines,
       u"a\r\nb\r\nc"},
      {"breaks from numeric references", u"a&#13;<br>&#10;b&#13;&#10;&#13;&#10;&#13;&#10;c<br>",
       DropBlankLines, u"a\r\r\n\nb\r\nc"},
      {"a line of ideographic space only", u"<br>x\u3000<br>\u3000<br>y", DropBlankLines,
       u"x\u3000\r\ny"},
      {"an invisible element opened by a long s", u"<\u017Fcript>x</script>y<br>", DropBlankLines,
       u"y"},
      {"an invisible element in capitals", u"<SCRIPT>hid</SCRIPT>v<br>", DropBlankLines, u"v"},
      {"a tag opened by a Kelvin sign", u"<\u212Abd>k</kbd><br>", DropBlankLines, u"k"},
      {"a tag opened by a long s", u"<\u017Ftrong>s</strong>", DropBlankLines, u"s"},
      {"inline tags", u"<b>bold</b> <i>it</i><p>", DropBlankLines, u"bold it"},
      {"a block tag inside angle brackets", u"<<p>>x<br>", DropBlankLines, u"<\r\n>x"},
      {"block tags in any case, with attributes and a digit; \"<H>\" and \"<hx>\" are none",
       u"a<P CLASS=x>b<Br/>c<h3 id=1>d<H>e<hx>f", DropBlankLines, u"a\r\nb\r\nc\r\nd<H>e<hx>f"},
      {"a line's end inside a block tag", u"a<p\u000Bx>b<p\u2028>c<p\u0085>d<div\u000Cx>e",
       DropBlankLines, u"abcde"},
      {"a Kelvin sign in a block tag's name", u"<blockquote>q<bloc\u212Aquote>r", DropBlankLines,
       u"q\r\nr"},
      {"a lone surrogate beside block tags",
       u"<p>" + std::u16string(1, char16_t(0xD800)) + u"x<br>y", DropBlankLines, u"\uFFFDx\r\ny"},
      {"names that begin longer words", u"<pre>a<prefix>b<tr>c<trx>d<table  >e", DropBlankLines,
       u"a\r\nb\r\nc\r\nd\r\ne"},
      {"a block tag never closed", u"x<b>y<p a", DropBlankLines, u"xy<p a"},
      {"a reference to a lone surrogate", u"a<br>&#55296;b<br>c", DropBlankLines,
       u"a\r\n\uFFFDb\r\nc"},
      {"blank lines of ideographic spaces", u"a<br>\u3000<br>\u3000\u3000<br>b", DropBlankLines,
       u"a\r\nb"},
      {"a blank line of vertical tab and form feed", u"x<br>\u000B\u000C<br>y", DropBlankLines,
       u"x\r\ny"},
      {"a no-break space is no blank", u"x<br>\u00A0<br>y", DropBlankLines, u"x\r\n\u00A0\r\ny"},
      {"a next-line unit is no blank", u"x<br>\u0085<br>y", DropBlankLines, u"x\r\n\u0085\r\ny"},
      {"a line with text between blanks stays", u"p<br> q <br> <br>r", DropBlankLines,
       u"p\r\n q \r\nr"},
      {"breaks from references inside a paragraph", u"<p>a&#13;&#10;&#13;&#10;b</p>",
       DropBlankLines, u"a\r\nb"},
      {"a dotless i is no \"i\" to the engine", u"a<d\u0131v>b", DropBlankLines, u"a<d\u0131v>b"},
      {"nor a dotted capital I", u"a<\u0130frame>x</iframe>b<br>", DropBlankLines,
       u"a<\u0130frame>xb"},
      {"a lone \"<\"", u"<", DropBlankLines, u"<"},
      {"a \"<\" at the end", u"x<", DropBlankLines, u"x<"},
      {"a link, and \"&amp;\" twice", u"<a href=\"q\">link</a><br>&amp;amp;", DropBlankLines,
       u"link\r\n&amp;"},
      // Invisible elements: up to the first closing tag of the same name in
      // any case, the name read as the start of a longer word too.
      {"a head with a title", u"<head><title>x</title></head>a<p>b", DropBlankLines, u"a\r\nb"},
      {"a word begun by a name", u"<header>x</head>y<br>z", DropBlankLines, u"y\r\nz"},
      {"a closing tag in another case", u"<SCRIPT>a</script>b<br>c", DropBlankLines, u"b\r\nc"},
      {"a longer closing word is none", u"<script>a</scripts>b</script>c<br>d", DropBlankLines,
       u"c\r\nd"},
      {"the first closing tag ends it", u"<script>a<script>b</script>c</script>d<br>e",
       DropBlankLines, u"cd\r\ne"},
      {"never closed: kept", u"<style>unclosed <b>x</b><br>y", DropBlankLines, u"unclosed x\r\ny"},
      {"frames", u"<iframe src=x></iframe>y<noframes>z</noframes>w<frameset></frame>q<br>r",
       DropBlankLines, u"ywq\r\nr"},
      {"an option closed once", u"<option>1<option>2</option>3<br>4", DropBlankLines, u"3\r\n4"},
      {"a noscript in capitals", u"<noscript>n</NOSCRIPT>m<br>o", DropBlankLines, u"m\r\no"},
      {"an element opened by a long s", u"<\u017Fcript>x</script>y<br>z", DropBlankLines,
       u"y\r\nz"},
      {"an element closed by a long s", u"<script>x</\u017Fcript>y<br>z", DropBlankLines,
       u"y\r\nz"},
      {"lone surrogates on either side",
       std::u16string(1, char16_t(0xD800)) + u"<script>x</script>" +
           std::u16string(1, char16_t(0xDC00)) + u"<br>z",
       DropBlankLines, u"\uFFFD\uFFFD\r\nz"},
      {"a removal that makes a block tag", u"<<script>x</script>p>z", DropBlankLines, u"z"},
      {"a closing tag with a space is none", u"<script>a</script ><br>b", DropBlankLines,
       u"a\r\nb"},
      {"closed at once", u"<head</head>x<br>y", DropBlankLines, u"x\r\ny"},
      {"a name joined across a line's end", u"<scr\r\nipt>a</script>b<br>c", DropBlankLines,
       u"b\r\nc"},
      {"a style, then an option never closed", u"<STYLE>a</Style>b<option>c", DropBlankLines,
       u"bc"},
      // References decoded where they stand: a pair from two, a pair from
      // one, a lone half repaired, and the odd forms.
      {"a pair from two references", u"a<br>&#55357;&#56832;b", DropBlankLines,
       u"a\r\n\U0001F600b"},
      {"a pair from one, a half from another", u"a<br>&#128512;b&#56832;", DropBlankLines,
       u"a\r\n\U0001F600b\uFFFD"},
      {"references without digits, short and long", u"<p>&#x41;&#;&#12&#1234567890", DropBlankLines,
       u"&#41;&#\u000C#1234567890"},
      {"\"&#\" at the end", u"x<br>&#", DropBlankLines, u"x\r\n&#"},
  });
}

// Texts made of pieces that meet every pass and every shortcut beside its
// expression, each given to HtmlToText and to its expressions alone (see
// html_to_text_reference.h) in the three blank-line modes.
TEST(HtmlToText, GivesWhatItsExpressionsAloneGive) {
  const std::u16string pieces[] = {
      u"<script>",
      u"</script>",
      u"<SCRIPT a>",
      u"</Script>",
      u"<option>",
      u"</option>",
      u"<head>",
      u"</HEAD>",
      u"<style>x</style>",
      u"<noscript>",
      u"</noscript>",
      u"<iframe>",
      u"</frame>",
      u"<p>",
      u"</p>",
      u"<P class=x>",
      u"<br>",
      u"<BR/>",
      u"<h3>",
      u"<hx>",
      u"<table  >",
      u"<li>",
      u"<div",
      u"</div>",
      u"<b>",
      u"</b>",
      u"<i title='a\"b'>",
      u"<a href=\"q\">",
      u"<",
      u">",
      u"/",
      u"</",
      u"<</a>/",
      u"<<p>",
      u"p>",
      u"/b>",
      u"b>",
      u"a",
      u"\u4E2D\u6587",
      u" ",
      u"\t",
      u"\r\n",
      u"\u3000",
      u"\u000B",
      u"\u2028",
      u"\u0085",
      u"<!-- c -->",
      u"<!DOCTYPE x>",
      u"<?xml ?>",
      u"&nbsp;",
      u"&NBSP;",
      u"&amp;",
      u"&lt;p&gt;",
      u"&quot;",
      u"&ldquo;",
      u"&#20320;",
      u"&#13;&#10;",
      u"&#55357;",
      u"&#56832;",
      u"&#",
      u"\\u4F60",
      u"%u597d",
      u"%U",
      u"100%",
      u"\u017F",
      u"<\u017Fcript>",
      u"\u212A",
      u"<\u212Abd>",
      u"\u0131",
      std::u16string(1, char16_t(0xD800)),
      std::u16string(1, char16_t(0xDC00)),
  };
  // Half the texts hold no tag that the tag pass would take, so that the
  // passes done in one walk meet the joins they must leave to the others.
  const std::u16string plain_pieces[] = {
      u"<script>",
      u"</script>",
      u"</Script>",
      u"<style>x</style>",
      u"\t",
      u"&NBSP;",
      u"&nb\r\nsp;",
      u"&lt;",
      u"&gt;",
      u"<!-- c -->",
      u"<!--",
      u"-->",
      u"<?x>",
      u"<script><!--</script>",
      u"<style>-->x</style>",
      u"<head>",
      u"</HEAD>",
      u"<p>",
      u"</p>",
      u"<br>",
      u"<h3>",
      u"<table>",
      u"</div>",
      u"</b>",
      u"</",
      u"<</p>/",
      u"<",
      u"<<",
      u">",
      u"/",
      u"p>",
      u"/b>",
      u"<p\u2028>",
      u"</p2>",
      u"<1",
      u"<\u4E2D",
      u"a",
      u"\u4E2D\u6587",
      u" ",
      u"\r\n",
      u"\u3000",
      u"&nbsp;",
      u"&#20320;",
      u"&#13;&#10;",
  };
  // The fixed seed makes every run produce the same texts, so a round number in a failure message
  // can be reproduced.
  uint32_t state = 2026;
  // A linear congruential generator whose unsigned product wraps modulo 2^32. Its low bits repeat
  // after short periods, so only the upper 16 are used, giving 0 to 65535. From 2026 the state
  // becomes 2338904795 and the first draw is 35688; 35688 % 24 is 0, so round 0 tests the empty
  // text.
  auto draw = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  // Counts differing results, not rounds. The limit of five is checked between rounds and a round
  // can add three, so at most seven are reported before the loop ends.
  int differences = 0;
  for (int round = 0; round < 30000 && differences < 5; ++round) {
    std::u16string html;
    // The count is drawn once, before the pieces, and lies between 0 and 23; each piece then takes
    // one further draw.
    for (size_t count = draw() % 24; count > 0; --count) {
      // Even rounds draw from the first list and odd rounds from the second, which gives each list
      // 15000 texts if no early stop occurs.
      html += round % 2 == 0 ? pieces[draw() % std::size(pieces)]
                             : plain_pieces[draw() % std::size(plain_pieces)];
    }
    // The same text goes through all three modes, so a difference in just one of them points to
    // the blank-line step.
    for (BlankLineMode mode : {KeepLines, DropBlankLines, TrimLineSpaces}) {
      // The reference itself calls DecodeNumericEntities and UnescapeUnicode, so those two are
      // held to fixed results by their own tables further down.
      const std::u16string expected = reference::HtmlToText(html, mode);
      if (HtmlToText(html, mode) != expected) {
        ++differences;
        // The mode is cast because a scoped enum has no stream output; 0 is KeepLines, 1
        // DropBlankLines and 2 TrimLineSpaces.
        ADD_FAILURE() << "round " << round << ", mode " << static_cast<int>(mode) << ": "
                      << ToUtf8(html);
      }
    }
  }
}

// One text in all three modes, so that the results differ by the blank-line step alone.
TEST(HtmlToText, BlankLineModes) {
  // The two middle paragraphs hold only white space, one of them a mix of ordinary and ideographic
  // spaces. Such lines outlast the reduction of doubled CR LF, which needs the breaks to touch,
  // and so reach the step that depends on the mode.
  const std::u16string html =
      u"<p>\u3000\u3000one</p><p>\u3000\u3000</p><p> \u3000 </p><p>\u3000two</p>";
  // The first trim takes only characters of code 32 or below: the CR LF of the first "<p>" goes
  // and the ideographic spaces stay. The first line then has no break in front of it, and under
  // TrimLineSpaces it keeps one of its two ideographic spaces, while "two", which follows a break,
  // loses its own. DropBlankLines leaves the indentation of lines with text alone.
  RunTable({
      {"drop blank lines", html, DropBlankLines, u"\u3000\u3000one\r\n\u3000two"},
      {"trim the lines", html, TrimLineSpaces, u"\u3000one\r\ntwo"},
      {"keep them", html, KeepLines, u"\u3000\u3000one\r\n\u3000\u3000\r\n \u3000 \r\n\u3000two"},
  });
}

// Called directly, so neither entity names nor markup passes touch the input or the result.
TEST(DecodeNumericEntities, Table) {
  // "&#0012345678;" shows the limit of seven digits: 0012345 is 12345, or U+3039, then "6" is
  // dropped as the character after the digits and "78;" stays. 1234567 lies above 1114111, the
  // value of U+10FFFF, and gives U+FFFD. The last row passes the length 5 because "&#0;" yields a
  // zero unit, at which a string built from the bare literal would end.
  struct {
    std::u16string in, out;
  } cases[] = {
      {u"no references", u"no references"},
      {u"&#65;&#66;", u"AB"},
      {u"&#1234567;x", u"\uFFFDx"},  // above U+10FFFF
      {u"&#0012345678;",
       u"\u3039"
       u"78;"},           // seven digits at most, then one dropped
      {u"&#;x", u"&#x"},  // no digit: the character after "&#" goes
      {u"&#", u"&#"},
      {u"&#0065", u"A"},
      {u"a&#66", u"aB"},
      {u"&#x41;", u"&#41;"},  // a hexadecimal one is no reference: "&#", then "x" goes
      {u"&#12ab&#0;&#", std::u16string(u"\u000Cb\0&#", 5)},  // digits up to a letter; zero
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeNumericEntities(c.in), c.out) << ToUtf8(c.in);
}

TEST(UnescapeUnicode, Table) {
  // The escape character is dropped even where no escape was meant: "100% sure" becomes "100
  // sure", and "\U4F60" loses its backslash because only a lower-case "u" starts an escape. Of two
  // backslashes the first is dropped and the second is kept as plain text. In the last row the
  // backslash stands before a surrogate pair and stays.
  struct {
    std::u16string in, out;
  } cases[] = {
      {u"\\u4F60%u597d", u"你好"},
      {u"a\\u4F60 100% sure", u"a你 100 sure"},  // other escapes drop their escape char
      {u"\\U4F60", u"U4F60"},
      {u"\\u12", u"\\u12"},  // not four hex digits
      {u"\\uZZZZ", u"\\uZZZZ"},
      {u"end\\", u"end\\"},
      {u"\\\\", u"\\"},
      {std::u16string(u"\\") + char16_t(0xD83D) + char16_t(0xDE00),
       std::u16string(u"\\") + char16_t(0xD83D) + char16_t(0xDE00)},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeUnicode(c.in), c.out) << ToUtf8(c.in);
}

// A tag whose quotes the tag pattern can split in exponentially many ways
// before it finds that the ">" cannot be reached: over the engine's match
// limit, and no tag.
std::u16string ExponentialTag() {
  // Starts like an ordinary "<b" tag, so the tag pattern has to try it before it can give up.
  std::u16string tag = u"<b";
  // Each round adds a double quote and two apostrophes, 90 characters in all. The number of ways
  // to split them grows with every round, so a much lower count might stay within the match limit
  // and no longer test it.
  for (int i = 0; i < 30; ++i) tag += u"\"''";
  // One more apostrophe makes 61 of them, an odd number, ahead of the only ">" in the text.
  return tag + u"' x>";
}

// Markup that is cut short or badly nested stays as text, and it must not keep later tags from
// being handled.
TEST(HtmlToText, BrokenMarkupGivesItsText) {
  // Half of a surrogate pair; in a text with markup the result holds U+FFFD in its place.
  const std::u16string lone_low(1, char16_t(0xDC00));
  // An unclosed "<script>" is no element to remove, so only its tag goes and nothing is left.
  // "<!-- -->-->" loses its text up to the first "-->" and keeps the second. "x%U4F60 5% y" is
  // unescaped because the search for "%u" ignores case, yet a capital "U" is not decoded, so both
  // "%" are merely dropped. In "a\&nbsp;u 5% b" the entity becomes a space between the backslash
  // and the "u"; no escape is found, and the "%" stays as well.
  RunTable({
      {"lone opening bracket", u"<", DropBlankLines, u"<"},
      {"empty tag", u"<>", DropBlankLines, u"<>"},
      {"nested brackets", u"<<<>>>", DropBlankLines, u"<<<>>>"},
      {"unclosed script keeps its tag out", u"<script>", DropBlankLines, u""},
      {"closing tag start", u"</", DropBlankLines, u"</"},
      {"unclosed comment", u"<!--", DropBlankLines, u"<!--"},
      {"comment closed twice", u"<!-- -->-->", DropBlankLines, u"-->"},
      {"unclosed declaration", u"<?xml", DropBlankLines, u"<?xml"},
      {"tag with odd quotes", u"<b" + std::u16string(5000, u'a') + u"'\"'", DropBlankLines,
       u"<b" + std::u16string(5000, u'a') + u"'\"'"},
      {"escape char alone", u"\\u", DropBlankLines, u"\\u"},
      {"short percent escape", u"%u12", DropBlankLines, u"%u12"},
      // An escape found with either case of its "u" unescapes the text (and
      // drops the other escape chars); an entity between the two is none.
      {"capital percent escape", u"x%U4F60 5% y", DropBlankLines, u"xU4F60 5 y"},
      {"escape char before an entity", u"a\\&nbsp;u 5% b", DropBlankLines, u"a\\ u 5% b"},
      {"escape char before an entity's u", u"\\&quot;u4F60", DropBlankLines, u"\\\"u4F60"},
      {"escape among ampersands", u"&amp;\\u4F60&amp;nbsp;%", DropBlankLines, u"&你&nbsp;%"},
      {"lone surrogate", u"<p>" + lone_low + u"</p>", DropBlankLines, u"\uFFFD"},
      {"lone surrogate after text", u"<p>a" + lone_low + u"</p>", DropBlankLines, u"a\uFFFD"},
      {"line break inside a block tag", u"a<p\u2028>b", DropBlankLines, u"ab"},
      {"tag over the match limit", ExponentialTag(), DropBlankLines, ExponentialTag()},
      {"tags after a tag over the match limit", ExponentialTag() + u"<i>y</i><p>z", DropBlankLines,
       ExponentialTag() + u"y\r\nz"},
  });
}

// Pages with one very long element: each element is removed or turned into a
// line break as on a short page, and so is every tag after it.
TEST(HtmlToText, LongElementsAndTheTagsAfterThem) {
  // A quarter of a million characters in one element, so an expression that has to walk across it
  // meets far more text than on a usual page.
  const std::u16string long_text(250000, u'x');
  // The "<header>" row keeps its long text: the name begins with "head", but "</header>" does not
  // close a "head" element, so only the tags are removed. The script after it must still disappear
  // with its content, as it must after the unclosed "<option>".
  RunTable({
      {"long script", u"<script>" + long_text + u"</script>text", DropBlankLines, u"text"},
      {"unclosed option before a script",
       u"<option>" + long_text + u"<script>var a = 1;</script>end", DropBlankLines,
       long_text + u"end"},
      {"header element before a script",
       u"<header>" + long_text + u"</header><script>var a = 1;</script>end", DropBlankLines,
       long_text + u"end"},
      {"long attribute before paragraphs",
       u"<div title='" + long_text + u"'><p>one</p><p>two</p><p>three</p>", DropBlankLines,
       u"one\r\ntwo\r\nthree"},
  });
}

// A chapter page of the sample library, decoded from GBK as the import does.
std::u16string LoadGbkPage(const std::string& path) {
  // Binary mode keeps the bytes as stored. A file that cannot be opened leaves the stream empty,
  // and the function then returns an empty string rather than an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  UErrorCode status = U_ZERO_ERROR;
  // If the converter cannot be opened, status holds the failure; the conversion then does nothing
  // and closing a null converter is harmless, so one check further down covers both calls.
  UConverter* gbk = ucnv_open("windows-936-2000", &status);
  // A GBK character takes one or two bytes and becomes one UTF-16 unit, so there are never more
  // units than bytes; the extra one leaves room for the terminator. Two Chinese characters in four
  // bytes fill two units of a buffer of five.
  std::u16string text(raw.size() + 1, u'\0');
  int32_t n =
      ucnv_toUChars(gbk, reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()),
                    raw.data(), static_cast<int32_t>(raw.size()), &status);
  // Closed before the status is checked, so that the early return does not leak the converter.
  ucnv_close(gbk);
  if (U_FAILURE(status)) return {};
  // Cuts off the terminator and the unused rest of the buffer; without this the text would end in
  // zero units.
  text.resize(static_cast<size_t>(n));
  return text;
}

// Turns a whole page into the text of its chapter. The order of the three steps matters, since
// HtmlToText removes the comments that mark the section as well as the picture tags.
std::u16string ChapterText(const std::u16string& page) {
  // Takes the part between the two marker comments, so the rest of the page, its head included,
  // never reaches the conversion.
  std::u16string content = ExtractByPattern(
      page, u"<!--BookContent Start-->(*)<!--BookContent End-->", u"||", u"[*]", u"(*)", false);
  // A picture tag becomes a marker in square brackets, which the tag pass leaves alone:
  // src="pic1.jpg" gives "[img=pic1.jpg]pic1.jpg[/img]". The expression accepts double quotes
  // only.
  content = RegexReplace(content, u"/<img[^>]*?src=\"([^\"]*?)\"[^>]*?>/is", u"[img=$1]$1[/img]");
  return HtmlToText(content, DropBlankLines);
}

// Runs whole pages through decoding, extraction and conversion together. The first is compared in
// full, the other two by what must or must not occur in them.
TEST(HtmlToText, SampleChapterPages) {
  const std::string dir = std::string(ORVELL_EXAMPLES_DIR) + "/sample-library/chm/1001/";
  const std::u16string first = LoadGbkPage(dir + "101.htm");
  // Ends the test here if the page could not be read or decoded, so a wrong directory is reported
  // as such and not as a long difference in text.
  ASSERT_FALSE(first.empty());
  // The two ideographic spaces that indent each paragraph stay, even at the very start, because
  // the final trim stops at characters above code 32.
  EXPECT_EQ(ChapterText(first),
            u"\u3000\u3000清晨六点，港口的雾还没有散。沈岚站在码头尽头，看见灯塔的光在白茫茫的水汽"
            u"里一明一暗。\r\n"
            u"\u3000\u3000“你又来了。”守灯的老人从石阶上走下来，手里提着一盏铜灯。\r\n"
            u"\u3000\u3000她点点头， 把围巾往上拉了拉。海风里带着铁锈和盐的味道。\r\n"
            u"\u3000\u3000远处传来一声汽笛，像是从很久以前的年代里飘过来的。");

  const std::u16string second = ChapterText(LoadGbkPage(dir + "102.htm"));
  // The break is part of the search, so the picture marker must also end its line.
  EXPECT_NE(second.find(u"照片：[img=pic1.jpg]pic1.jpg[/img]\r\n"), std::u16string::npos);
  // Script text inside the chapter must go together with its element, not just lose its tags.
  EXPECT_EQ(second.find(u"var t"), std::u16string::npos);

  // A picture whose src is in single quotes is no marker; the tag goes.
  const std::u16string third = ChapterText(LoadGbkPage(dir + "103.htm"));
  EXPECT_EQ(third.find(u"pic2.png"), std::u16string::npos);
  EXPECT_EQ(third.find(u"ShowAd"), std::u16string::npos);
  // No empty line may remain between paragraphs, however many block tags stood together in the
  // page.
  EXPECT_EQ(third.find(u"\r\n\r\n"), std::u16string::npos);
}

// The same conversion on a section that is bounded by a visible heading and a table row's end
// instead of marker comments.
TEST(HtmlToText, SampleDescription) {
  const std::string path = std::string(ORVELL_EXAMPLES_DIR) + "/sample-library/chm/1001/list.htm";
  const std::u16string page = LoadGbkPage(path);
  // The heading itself lies outside the part taken, so it is missing from the wanted text.
  const std::u16string intro =
      ExtractByPattern(page, u"【内容简介】(*)</tr>", u"||", u"[*]", u"(*)", false);
  // The second and third lines keep their four spaces because DropBlankLines removes blank lines
  // only; the first line begins without any, since the whole text is trimmed at both ends.
  EXPECT_EQ(HtmlToText(intro, DropBlankLines),
            u"一座灯塔，一张旧船票，一封迟到了二十五年的信。\r\n"
            u"    沈岚回到雾港，守灯人陈喆把她母亲留下的秘密一点一点交到她手里。\r\n"
            u"    灯灭之前，她必须决定是留下还是离开。");
}

}  // namespace
}  // namespace orvell::extract
