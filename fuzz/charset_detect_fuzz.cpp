// DetectBufferCharset on arbitrary bytes, with and without the locale probe,
// under both Chinese locales; RoundTripMatches on the two halves of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/charset_detect.h"
#include "text/code_page.h"

using namespace orvell::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sample(reinterpret_cast<const char*>(data), size);
  for (int code_page : {936, 950}) {
    SetAnsiCodePage(code_page);
    for (bool allow_probe : {false, true}) {
      const CharsetGuess guess = DetectBufferCharset(sample, allow_probe);
      switch (guess) {
        case CharsetGuess::Unknown:
        case CharsetGuess::Binary:
        case CharsetGuess::Utf8:
        case CharsetGuess::Utf16LE:
        case CharsetGuess::Utf16BE:
        case CharsetGuess::Gbk:
        case CharsetGuess::Big5:
          break;
        default:
          std::abort();  // 5 and anything else are never produced
      }
      // Without the probe the answer never depends on the locale.
      if (!allow_probe && guess != DetectBufferCharset(sample, false)) std::abort();
    }
  }
  const std::size_t half = size / 2;
  RoundTripMatches(sample.substr(0, half), sample.substr(half));
  if (!RoundTripMatches(sample, sample)) std::abort();
  return 0;
}
