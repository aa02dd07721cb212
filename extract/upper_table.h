// The case table behind the notation's case-insensitive search: entry c is
// the upper-case form of UTF-16 code unit c.
#pragma once

namespace orvell::extract {

// The 65,536-entry table, built once on first use (thread-safe) from the
// Unicode simple upper-case mapping of each code unit. A code unit whose upper
// case lies outside the BMP, and every surrogate, maps to itself. Read-only.
const char16_t* UpperTable();

}  // namespace orvell::extract
