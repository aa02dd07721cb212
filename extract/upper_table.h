// The case table behind the notation's case-insensitive search: entry c is
// the upper-case form of UTF-16 code unit c.
#pragma once

#include <cstddef>

namespace orvell::extract {

// The 65,536-entry table, built once on first use (thread-safe) from the
// Unicode simple upper-case mapping of each code unit. A code unit whose upper
// case lies outside the BMP, and every surrogate, maps to itself. Read-only.
const char16_t* UpperTable();

// The code units whose entry in UpperTable() is `upper`, in ascending order:
// returns how many there are and writes the first kMaxUpperPreimage of them
// to `units`. A search that ignores case looks for these where the needle
// has `upper`. Built with the table; thread-safe.
inline constexpr std::size_t kMaxUpperPreimage = 8;
std::size_t UpperPreimage(char16_t upper, char16_t* units);

}  // namespace orvell::extract
