// Feeds arbitrary text to HtmlToText in every blank-line mode,
// and holds it to what its expressions alone give (html_to_text_reference.h).
// The first byte chooses how the rest becomes UTF-16: even as UTF-8, odd as
// raw little-endian code units, so lone surrogates reach the UTF-8 boundary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/little_endian.h"
#include "base/unicode.h"
#include "extract/html_to_text.h"
#include "extract/html_to_text_reference.h"

namespace {

using orvell::extract::BlankLineMode;

std::u16string Decode(const uint8_t* data, size_t size, bool raw) {
  if (!raw) return orvell::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(orvell::DecodeFixed16(data + i));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::u16string text = Decode(data + 1, size - 1, data[0] & 1);
  for (BlankLineMode mode :
       {BlankLineMode::DropBlankLines, BlankLineMode::TrimLineSpaces, BlankLineMode::KeepLines}) {
    std::u16string plain = orvell::extract::HtmlToText(text, mode);
    // Text with markup never grows except by the CR LF of block tags and the
    // surrogate pairs of numeric references.
    if (plain.size() > 2 * text.size() + 2) __builtin_trap();
    if (plain != orvell::extract::reference::HtmlToText(text, mode)) __builtin_trap();
  }
  return 0;
}
