#include "cli/columns.h"

#include <vector>

#include "base/unicode.h"

namespace orvell::app {
namespace {

bool Wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Wide punctuation that ends a phrase or closes a bracket: a line never
// starts with it.
bool ClosesPhrase(char16_t c) {
  return std::u16string_view(u"，。、；：！？）》」』”’").find(c) != std::u16string_view::npos;
}

// Wide punctuation that opens a bracket: a line never ends with it.
bool OpensPhrase(char16_t c) {
  return std::u16string_view(u"（《「『“‘").find(c) != std::u16string_view::npos;
}

// One character: one code unit, or a surrogate pair.
struct Piece {
  std::u16string_view text;
  std::size_t columns;
};

std::vector<Piece> Pieces(std::u16string_view text) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    std::size_t length = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      length = 2;
    }
    pieces.push_back({text.substr(i, length), Wide(c) ? 2u : 1u});
    i += length - 1;
  }
  return pieces;
}

// One line of a paragraph wrapped.
std::u16string WrapLine(std::u16string_view line, std::size_t columns) {
  const std::vector<Piece> pieces = Pieces(line);
  std::u16string out;
  std::size_t start = 0;  // the first piece of the line being filled
  while (start < pieces.size()) {
    std::size_t used = 0, end = start;
    while (end < pieces.size() && used + pieces[end].columns <= columns) {
      used += pieces[end].columns;
      ++end;
    }
    if (end == pieces.size()) {
      for (std::size_t i = start; i < end; ++i) out += pieces[i].text;
      break;
    }
    // The last place in [start, end] where the line may break: before a
    // space, or between two wide characters the punctuation rules allow.
    std::size_t cut = end;
    auto may_break = [&](std::size_t at) {
      if (pieces[at].text == u" ") return true;
      if (at == 0 || pieces[at].columns != 2 || pieces[at - 1].columns != 2) return false;
      return !ClosesPhrase(pieces[at].text[0]) && !OpensPhrase(pieces[at - 1].text[0]);
    };
    while (cut > start && !may_break(cut)) --cut;
    if (cut == start) {
      // No place to break within the width: the word runs on to its end.
      cut = end;
      while (cut < pieces.size() && !may_break(cut)) ++cut;
    }
    for (std::size_t i = start; i < cut; ++i) out += pieces[i].text;
    while (out.ends_with(u' ')) out.pop_back();
    start = cut;
    while (start < pieces.size() && pieces[start].text == u" ") ++start;
    if (start < pieces.size()) out += u'\n';
  }
  return out;
}

}  // namespace

std::size_t Columns(std::u16string_view text) {
  std::size_t columns = 0;
  for (const Piece& piece : Pieces(text)) columns += piece.columns;
  return columns;
}

std::u16string CutTo(const std::u16string& text, std::size_t columns) {
  if (Columns(text) <= columns) return text;
  if (columns == 0) return {};
  std::u16string out;
  std::size_t used = 0;
  for (const Piece& piece : Pieces(text)) {
    if (used + piece.columns + 1 > columns) break;
    out += piece.text;
    used += piece.columns;
  }
  return out + u"…";
}

std::string WrapTo(std::string_view text, std::size_t columns) {
  const std::u16string whole = FromUtf8(text);
  std::u16string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t newline = whole.find(u'\n', from);
    out += WrapLine(std::u16string_view(whole).substr(from, newline - from), columns);
    if (newline == std::u16string::npos) break;
    out += u'\n';
    from = newline + 1;
  }
  return ToUtf8(out);
}

}  // namespace orvell::app
