// Feeds arbitrary text to ParseJson. Whatever parses is written, read back and
// written again; the two texts must be equal, and the written text must always
// read back without error.
//
// The input bytes are taken as UTF-8 (invalid sequences become U+FFFD), so the
// seeds can be plain JSON files; other code units arrive through \u escapes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "json/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text =
      orvell::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<orvell::json::JsonElement> root;
  try {
    root = orvell::json::ParseJson(text);
  } catch (const orvell::json::JsonError&) {
    return 0;
  }
  if (!root) return 0;
  const std::string first = root->JsonText();
  root.reset();
  std::string second;
  try {
    std::unique_ptr<orvell::json::JsonElement> again =
        orvell::json::ParseJson(orvell::FromUtf8(first));
    if (!again) {
      std::fprintf(stderr, "written text read back as nothing: %s\n", first.c_str());
      std::abort();
    }
    second = again->JsonText();
  } catch (const orvell::json::JsonError& e) {
    std::fprintf(stderr, "written text does not read back (%s): %s\n", e.what(), first.c_str());
    std::abort();
  }
  if (first != second) {
    std::fprintf(stderr, "round trip changed the text:\n%s\n%s\n", first.c_str(), second.c_str());
    std::abort();
  }
  return 0;
}
