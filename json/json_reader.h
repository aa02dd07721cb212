// Reading JSON text into a tree of the model's classes.
//
// The reader is lenient in a few fixed ways: true/false/null in any letter
// case, keys without quotes (small letters a-z and '_'), and no comma needed
// between two elements or two members. Positions in error messages are
// 0-based UTF-16 offsets from the start of the text.
//
// Nesting is bounded: a list or object opened deeper than kMaxJsonDepth
// levels (the root being level 1) raises
//   "Nesting deeper than 512 levels at position %d"
// at its opening bracket, so hostile input cannot exhaust the stack.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "json/json_model.h"

namespace orvell::json {

inline constexpr int kMaxJsonDepth = 512;

// The tree of `text` (a JsonList or a JsonObject) owned by the caller, or
// nullptr when the text is empty or white space only. Reading stops at the
// first NUL character. Raises JsonError; no tree is returned then.
std::unique_ptr<JsonElement> ParseJson(std::u16string_view text);

// Decodes the escapes of a string's raw text (the characters between its
// quotes). Raises JsonError for a \u escape with a non-hex digit.
std::u16string JsonUnescape(std::u16string_view raw);

}  // namespace orvell::json
