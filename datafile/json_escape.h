// Escaping of string values inside the catalog's JSON records.
#pragma once

#include <string>
#include <string_view>

namespace orvell::datafile {

// Appends `text` to `out` as four replace-all passes, in this order, would
// leave it: backslash -> two backslashes, CR -> backslash r, LF -> backslash
// n, double quote -> backslash quote. Backslashes go first, so the ones the
// later passes insert are not doubled. Nothing else changes: tabs, other
// control characters, the solidus and all non-ASCII characters pass through
// (the catalog stores UTF-16 text).
void AppendJsonEscaped(std::u16string& out, std::u16string_view text);

}  // namespace orvell::datafile
