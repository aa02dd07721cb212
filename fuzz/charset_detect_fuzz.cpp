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
  for (int codePage : {936, 950}) {
    SetAnsiCodePage(codePage);
    for (bool allowProbe : {false, true}) {
      const TCharsetGuess guess = DetectBufferCharset(sample, allowProbe);
      switch (guess) {
        case cgUnknown:
        case cgBinary:
        case cgUtf8:
        case cgUtf16LE:
        case cgUtf16BE:
        case cgGbk:
        case cgBig5:
          break;
        default:
          std::abort();  // 5 and anything else are never produced
      }
      // Without the probe the answer never depends on the locale.
      if (!allowProbe && guess != DetectBufferCharset(sample, false)) std::abort();
    }
  }
  const std::size_t half = size / 2;
  RoundTripMatches(sample.substr(0, half), sample.substr(half));
  if (!RoundTripMatches(sample, sample)) std::abort();
  return 0;
}
