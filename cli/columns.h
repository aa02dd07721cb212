// How wide text is on a terminal, and text cut or wrapped to a width: the
// progress bar's line and the help texts. A character of the wide East Asian
// ranges takes two columns, every other one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvell::app {

// The columns `text` takes (UTF-16).
std::size_t Columns(std::u16string_view text);

// `text` cut to at most `columns` columns, with "…" where it was cut.
std::u16string CutTo(const std::u16string& text, std::size_t columns);

// UTF-8 `text` broken into lines of at most `columns` columns: at spaces
// (which are dropped at the break), or between two wide characters, never
// before the punctuation that closes a phrase ("，" "。" "）" ...). A word
// longer than a line stays whole. Line breaks already in the text stay.
std::string WrapTo(std::string_view text, std::size_t columns);

}  // namespace orvell::app
