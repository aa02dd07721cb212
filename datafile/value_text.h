// The text form of the data file's integer values: WriteInteger stores it as
// a string entry, and ReadInteger parses it back. The form is fixed and does
// not follow the process locale: decimal, "-" for negatives ("-5"); reads
// accept an optional sign and nothing else around the digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvell::datafile {

std::u16string IntegerToText(int32_t value);
bool TextToInteger(std::u16string_view text, int32_t& out);

}  // namespace orvell::datafile
