// Case-insensitive search and replace on UTF-16 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvell::extract {

// 1-based position of the first occurrence of `needle` in `haystack` at or
// after `start`, comparing code units through UpperTable(); 0 when there is
// none, when the haystack is empty or when start <= 0. An empty needle gives
// start. Allocates nothing.
int PosText(std::u16string_view needle, std::u16string_view haystack, int start = 1);

// `text` with every occurrence of `oldText` replaced by `newText`, ignoring
// case (per code unit through UpperTable()). An empty oldText changes nothing.
std::u16string ReplaceTextAll(std::u16string_view text, std::u16string_view oldText,
                              std::u16string_view newText);

// 0-based index of the first element equal to `text` ignoring ASCII case, or -1.
int IndexOfText(const std::u16string& text, const std::vector<std::u16string>& items);

}  // namespace orvell::extract
