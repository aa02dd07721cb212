// Identifiers: Unix seconds of a day-count date and MD5 digests of texts
// (the short digest is the id of every converted book).
#pragma once

#include <cstdint>
#include <string>

namespace orvell::extract {

// A day-count date (days since 1899-12-30 00:00, time of day as the fraction)
// as whole seconds since 1970-01-01 00:00: (date - 25569) * 86400 in extended
// precision, rounded to the nearest whole number with halves to the even
// neighbour. No time-zone conversion. Values outside the int64 range saturate.
int64_t DateTimeToUnix(double day_count);

// The MD5 digest of the text's UTF-8 bytes (no byte-order mark) as 32
// lower-case hexadecimal digits. A lone surrogate is encoded as U+FFFD.
std::u16string Md5Hex(const std::u16string& text);

// The first `len` characters of Md5Hex(text); "" for len <= 0, all 32 digits
// for len >= 32.
std::u16string Md5Short(const std::u16string& text, int len);

}  // namespace orvell::extract
