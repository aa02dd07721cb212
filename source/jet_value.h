// Values of the source database's Jet rows, without libmdb: the decoded form
// of one column value, the stored Jet 4 text form, the ascending order of
// Access and the text and number forms the queries give. source_db.cpp cracks
// the rows with libmdb and hands their bytes and values to these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvell::app {

// One value of a row, decoded from its stored bytes.
struct FieldValue {
  enum class Kind : std::uint8_t { Null, Text, Integer, Real, DateTime, Boolean, Binary };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;  // Integer; Boolean: -1 true, 0 false
  double real = 0;           // Real; DateTime: the day count
  std::u16string text;       // Text
};

// Decodes a stored Jet 4 text value: plain UTF-16LE, or the compressed form
// (marker FF FE, runs of one byte per character, a 00 byte switching to runs
// of UTF-16LE and back). Keeps characters above U+FFFF, which libmdb's own
// text turns into "?". A lone trailing byte is dropped.
std::u16string DecodeJet4Text(const unsigned char* bytes, std::size_t size);

// The ascending order of Access: negative when `a` sorts before `b`, 0 when
// they are equal, positive after. NULL first, then numbers (integers, reals,
// date-times and booleans) by value, then texts by UTF-16 code unit, then
// binary values (all equal).
int CompareForOrder(const FieldValue& a, const FieldValue& b);

// The text form of a value, or false (and `out` untouched) when it has none
// (NULL, binary): texts as stored, integers in decimal, reals as the
// shortest decimal that reads back exactly, date-times as
// "YYYY-MM-DD hh:mm:ss" (rounded to the second; a day count that is not
// finite or lies beyond 3,000,000 days either side of 1899-12-30 as its
// number), booleans as "True"/"False".
bool ValueText(const FieldValue& v, std::u16string& out);
// ValueText without copying a stored text: the value's own text when it is
// one, otherwise `scratch` holding its text form; null when it has none.
const std::u16string* ValueTextView(const FieldValue& v, std::u16string& scratch);

// The number a text holds: a decimal number, blanks and tabs around it and
// an optional sign allowed. False for anything else, infinities and NaN
// included.
bool TextNumber(std::u16string_view text, double& out);

// True when the value equals the text "1": the number 1 or the text "1".
bool ValueEqualsOne(const FieldValue& value);

}  // namespace orvell::app
