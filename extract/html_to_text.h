// HTML fragment to plain text: named entities, \u and %u escapes, and for
// text that holds markup the removal of comments, declarations, invisible
// elements and tags, block tags turned into CR LF, numeric references and
// tidied lines.
#pragma once

#include <string>

namespace orvell::extract {

// The blank-line modes of HtmlToText, used only when the text holds markup.
enum class BlankLineMode {
  KeepLines,       // the lines as the markup produced them
  DropBlankLines,  // lines holding only white space (ideographic spaces included) removed
  TrimLineSpaces,  // white space removed at the start and end of every line instead
};

// Raises nothing for any text. Safe to call from several threads: each
// thread keeps its own compiled expressions between calls, and no text.
std::u16string HtmlToText(const std::u16string& text, BlankLineMode mode);

// Decimal character references ("&#" and up to seven digits; the character
// after the digits, normally ";", is dropped). A value above U+FFFF gives the
// full character as a surrogate pair, one above U+10FFFF gives U+FFFD. "&#"
// without digits stays and the character after it is dropped.
std::u16string DecodeNumericEntities(const std::u16string& text);

// \uXXXX and %uXXXX escapes (lower-case u, four hex digits in either case)
// become one code unit; any other escape character followed by a character
// drops the escape character. An escape character at the end, one before a
// "u" without four hex digits, and one before half of a surrogate pair stay.
std::u16string UnescapeUnicode(const std::u16string& text);

}  // namespace orvell::extract
