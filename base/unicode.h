// Conversions between the program's UTF-16 text and UTF-8 bytes, and a
// number's decimal text.
//
// Text is std::u16string everywhere; UTF-8 appears only where bytes leave or
// enter the program (file names, the console, files). The regular-expression
// engine matches the UTF-16 text itself.
// Every other part converts through these, but for the chunked text reader
// (text/text_file_reader.cpp), which encodes a chunk's units to UTF-8 in
// place.
#pragma once

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvell {

// UTF-16 -> UTF-8. A lone surrogate (not valid UTF-16) becomes U+FFFD, so the
// result is always valid UTF-8. Never throws except std::bad_alloc.
std::string ToUtf8(std::u16string_view text);

// The most bytes EncodeUtf8 writes for `units` UTF-16 units.
constexpr size_t MaxUtf8Size(size_t units) { return 3 * units; }

// ToUtf8 into `out`, which holds at least MaxUtf8Size(text.size()) bytes;
// returns how many it wrote. For callers that keep one buffer for many texts.
size_t EncodeUtf8(std::u16string_view text, char* out);

// UTF-8 -> UTF-16, lenient: each maximal invalid subsequence becomes U+FFFD.
std::u16string FromUtf8(std::string_view bytes);

// UTF-8 -> UTF-16, strict: returns false (and leaves `out` empty) when the
// bytes are not well-formed UTF-8 (overlong forms, surrogates and values above
// U+10FFFF are ill-formed).
bool FromUtf8Strict(std::string_view bytes, std::u16string& out);

// True when `text` holds no lone surrogate.
bool IsValidUtf16(std::u16string_view text);

// The decimal digits of `n`, after "-" when it is negative.
template <std::integral Int>
std::u16string Decimal(Int n) {
  return FromUtf8(std::to_string(n));
}

// File-system names: on Linux a path is bytes, taken here as UTF-8.
std::filesystem::path PathFromText(std::u16string_view text);
std::u16string TextFromPath(const std::filesystem::path& path);

}  // namespace orvell
