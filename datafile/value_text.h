// The text forms of the data file's typed values. Every typed write stores
// one of these texts as a string entry, and the matching read parses it back.
// The forms are fixed and do not follow the process locale:
//
//   integer    decimal, "-" for negatives ("-5"); reads accept an optional
//              sign and nothing else around the digits
//   double     the shortest text that reads back as the same value, with "."
//   extended   as the decimal separator and an exponent when that is shorter
//              ("0.1", "1e+300", "-0", "inf", "nan"); long double for extended
//   date-time  "yyyy-mm-dd hh:nn:ss.zzz" (see base/day_count.h); millisecond
//              precision
//   boolean    "-1" for true, "0" for false; reads take any number (zero is
//              false) or the words "true" / "false" in any letter case
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvell::datafile {

std::u16string IntegerToText(int32_t value);
bool TextToInteger(std::u16string_view text, int32_t& out);

std::u16string DoubleToText(double value);
bool TextToDouble(std::u16string_view text, double& out);

std::u16string ExtendedToText(long double value);
bool TextToExtended(std::u16string_view text, long double& out);

std::u16string BooleanToText(bool value);
bool TextToBoolean(std::u16string_view text, bool& out);

}  // namespace orvell::datafile
