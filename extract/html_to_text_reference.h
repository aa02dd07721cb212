// HtmlToText by its expressions alone: every pass run over the whole text, one
// after another, with no pass left out and nothing done by code that an
// expression or a replacement of its own does. Slow, and the measure of the
// real one: the tests and the fuzz target hold HtmlToText to give the same
// for every text.
#pragma once

#include <iterator>
#include <string>
#include <string_view>

#include "extract/html_markup.h"
#include "extract/html_to_text.h"
#include "extract/pattern.h"
#include "extract/regexp.h"
#include "extract/text_search.h"

namespace orvell::extract::reference {

// Every match of `pattern` replaced by `replacement`, as the markup passes
// set their expressions.
inline void ReplaceEvery(std::u16string& text, const char16_t* pattern,
                         std::u16string_view replacement) {
  RegExp re;
  re.SetOptions(kDefaultRegExpOptions);
  re.SetMatchLimit(markup::kMarkupMatchLimit);
  re.SetPattern(std::u16string(pattern));
  re.SetSubject(std::move(text));
  re.ReplaceAll(replacement);
  text = re.TakeSubject16();
}

inline bool Contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

// The characters of code 32 or below removed at both ends.
inline void Trim(std::u16string& text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] <= u' ') --end;
  size_t begin = 0;
  while (begin < end && text[begin] <= u' ') ++begin;
  text = text.substr(begin, end - begin);
}

inline std::u16string StripMarkup(std::u16string text, BlankLineMode mode) {
  std::u16string flat;
  for (char16_t c : text) {
    if (c == u'\t')
      flat += u' ';
    else if (c != u'\r' && c != u'\n')
      flat += c;
  }
  text = flat;
  if (Contains(text, u"<!--")) text = ReplaceByPattern(text, u"<!--(*)-->", u"");
  if (PosText(u"<?xml", text) > 0) text = ReplaceByPattern(text, u"<?xml(*)>", u"");
  if (PosText(u"<!DOC", text) > 0) text = ReplaceByPattern(text, u"<!doc(*)>", u"");
  ReplaceEvery(text, markup::kInvisible, u"");
  ReplaceEvery(text, markup::kBlock, u"\r\n");
  ReplaceEvery(text, markup::kTags, u"");
  if (Contains(text, u"</")) text = ReplaceByPattern(text, u"</(*)>", u"");
  text = DecodeNumericEntities(text);
  Trim(text);
  while (Contains(text, u"\r\n\r\n")) text = ReplaceTextAll(text, u"\r\n\r\n", u"\r\n");
  if (mode == BlankLineMode::DropBlankLines) {
    RegExp re;
    re.SetOptions(kDefaultRegExpOptions);
    re.SetMatchLimit(markup::kMarkupMatchLimit);
    re.SetPattern(std::u16string(markup::kBlankLine));
    re.SetSubject(std::move(text));
    while (re.Match()) re.ReplaceAll(u"\r\n");
    text = re.TakeSubject16();
  } else if (mode == BlankLineMode::TrimLineSpaces) {
    ReplaceEvery(text, markup::kSpaceAfterBreak, u"$1");
    ReplaceEvery(text, markup::kSpaceBeforeBreak, u"$1");
    ReplaceEvery(text, markup::kIdeographicAtEdge, u"");
  }
  Trim(text);
  return text;
}

inline std::u16string HtmlToText(const std::u16string& text, BlankLineMode mode) {
  bool visible = false;
  for (char16_t c : text) visible = visible || c > u' ';
  if (!visible) return text;
  // Row by row in table order, each row that occurs as written replaced
  // ignoring case.
  std::u16string result = text;
  for (const markup::Entity& entity : markup::kEntities) {
    if (Contains(result, entity.name)) result = ReplaceTextAll(result, entity.name, entity.text);
  }
  if (PosText(u"\\u", result) > 0 || PosText(u"%u", result) > 0) result = UnescapeUnicode(result);
  if (Contains(result, u"<") && Contains(result, u">")) return StripMarkup(std::move(result), mode);
  return DecodeNumericEntities(result);
}

}  // namespace orvell::extract::reference
