// The entity table and the regular expressions of HtmlToText's passes. The
// passes done by code give what these give; html_to_text_reference.h runs
// the expressions alone, pass after pass, to hold them to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvell::extract::markup {

struct Entity {
  std::u16string_view name;
  std::u16string_view text;
};

// Applied in this order; "&amp;" comes early so that "&amp;lt;" ends as "<".
inline constexpr Entity kEntities[] = {
    {u"&nbsp;", u" "},   {u"&amp;", u"&"},    {u"&lt;", u"<"},    {u"&gt;", u">"},
    {u"&quot;", u"\""},  {u"&acute;", u"'"},  {u"&reg;", u"?"},   {u"&times;", u"×"},
    {u"&divide;", u"÷"}, {u"&rdquo;", u"”"},  {u"&ldquo;", u"“"}, {u"&lsquo;", u"‘"},
    {u"&rsquo;", u"’"},  {u"&hellip;", u"…"}, {u"&mdash;", u"—"},
};
// The one row whose text can start another row's name.
inline constexpr size_t kAmpRow = 1;

// Elements whose content is never shown, removed up to their own closing tag
// (the first one after the opening tag). The content is taken as runs of
// characters other than "<" and single "<"s that start no closing tag, each
// run possessive: the same span as a lazy "[\s\S]*?", but a long element
// costs the engine a step per "<" instead of one per character, so it stays
// far below the match limit, and an element that is never closed fails
// without backtracking.
inline constexpr char16_t kInvisible[] =
    uR"(<(head|script|iframe|frame|noscript|noframes|option|style))"
    uR"((?:[^<]++|<(?!\/\1>))*+<\/\1>)";
// Opening block tags, each turned into a line break. The tag runs to its
// first ">" on the same line: a possessive run of characters that are no ">"
// and no line break (those that "." does not match under any-newline),
// which is what a lazy ".*?>" finds, at one step per tag.
inline constexpr char16_t kBlock[] =
    uR"(<(br|hr|li|ol|ul|dl|h\d|dd|dt|center|form|table|tr|marquee|div|pre|p|blockquote))"
    uR"([^>\r\n\x0B\f\x{85}\x{2028}\x{2029}]*+>)";
// Opening tags of the listed names with their attributes, removed. An
// attribute item is a lone double quote, a single quote up to the next double
// quote, a single-quoted run, or a run of other characters up to ">" or a
// quote. The runs are possessive: cutting a run into shorter runs can never
// end a tag elsewhere (the character after a part of a run is no ">"), and
// without it a tag that does not close backtracks through every cut.
inline constexpr char16_t kTags[] =
    uR"(<(HTML|TITLE|HEAD|BODY|H\d+|DIV|BLOCKQUOTE|EM|STRONG|CITE|CODE|SAMP|ABBR|KBD|VAR|)"
    uR"(DFN|ADDRESS|BIG|SMALL|B|I|U|S|SUB|SUP|TT|PRE|CENTER|LINK|FONT|BASEFONT|A|MAP|IMG|)"
    uR"(AREA|EMBED|P|HR|NOBR|WBR|UL|LI|OL|DL|DT|DD|MENU|DIR|BR|FORM|INPUT|SELECT|OPTION|)"
    uR"(TEXTAREA|TABLE|TR|TD|TH|CAPTION|FRAMESET|FRAME|NOFRAMES|ISINDEX|BASE|LINK|META|)"
    uR"(IFRAME|LABEL|COLGROUP|COL|TBODY|THEAD)(?:"|'[^"]*+"|'[^']*+'|[^>'"]*+)+>)";
// Backtracking steps allowed per start position. Quotes in a tag that never
// closes can still branch exponentially; such a start position is passed
// over (it holds no tag) and the pass goes on behind it. A real tag of some
// thousands of characters needs a few steps per character, far below this.
inline constexpr uint32_t kMarkupMatchLimit = 200000;
// Line tidying by blank-line mode.
inline constexpr char16_t kBlankLine[] = u"(\\r\\n)[\\s\u3000]*(\\r\\n)";
inline constexpr char16_t kSpaceAfterBreak[] = u"(\\r\\n)[\\s\u3000]+";
inline constexpr char16_t kSpaceBeforeBreak[] = u"[\\s\u3000]+(\\r\\n)";
inline constexpr char16_t kIdeographicAtEdge[] = u"(^\u3000|\u3000$)+?";

}  // namespace orvell::extract::markup
