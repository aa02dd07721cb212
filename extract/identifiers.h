// Identifiers: MD5 digests of texts (the short digest is the id of every
// converted book).
#pragma once

#include <cstdint>
#include <string>

namespace orvell::extract {

// The MD5 digest of the text's UTF-8 bytes (no byte-order mark) as 32
// lower-case hexadecimal digits. A lone surrogate is encoded as U+FFFD.
std::u16string Md5Hex(const std::u16string& text);

// The first `len` characters of Md5Hex(text); "" for len <= 0, all 32 digits
// for len >= 32.
std::u16string Md5Short(const std::u16string& text, int len);

}  // namespace orvell::extract
