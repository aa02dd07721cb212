// RegexReplace with fuzzed subject, pattern and replacement text. Input:
// one selector byte, then subject NUL pattern NUL replacement (UTF-8). An
// empty pattern piece picks one of the import's own expressions, so the
// replacement parser is exercised against patterns that compile.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/pattern.h"
#include "fuzz/fuzz_input.h"

using namespace orvell::extract;

namespace {

const char16_t* const kPatterns[] = {
    u"/<img[^>]*?src=\"([^\"]*?)\"[^>]*?>/is", u"/-\\S+/is",
    u"/(?<tag>\\w+)=(\\d+)|(x)?(y)/i",         u"(reg)(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)",
    u"/(\\r\\n)[\\s\u3000]*(\\r\\n)/m",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto parts = SplitAtNul<3>(input);
  std::u16string subject = orvell::FromUtf8(parts[0]);
  if (selector & 0x80) subject.push_back(static_cast<char16_t>(0xD800 + (selector & 0x7F)));
  std::u16string pattern = orvell::FromUtf8(parts[1]);
  if (pattern.empty()) pattern = kPatterns[selector % std::size(kPatterns)];
  const std::u16string replacement = orvell::FromUtf8(parts[2]);
  // "$_" inserts the whole subject at every match; short inputs keep the
  // output of such replacements small.
  if (subject.size() > 1024 || replacement.size() > 64) return 0;
  try {
    RegExp re;
    (void)RegexReplace(subject, pattern, replacement, &re);
    (void)RegexReplace(subject, pattern, replacement);
    (void)SplitText(subject, pattern, &re);
    (void)RegexGroup(subject, pattern, replacement.substr(0, 4));
  } catch (const std::runtime_error&) {
    // Patterns the engine rejects are reported this way.
  }
  return 0;
}
