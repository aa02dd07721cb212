// Fuzzed wildcard patterns: input is text NUL pattern NUL replacement (UTF-8).
// Checks that ExtractByPattern's whole match is a span of the text and that
// ReplaceByPattern ends (bounded rounds and growth) on any replacement.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/pattern.h"
#include "fuzz/fuzz_input.h"

using namespace orvell::extract;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = SplitAtNul<3>(input);
  const std::u16string text = orvell::FromUtf8(parts[0]);
  const std::u16string pattern = orvell::FromUtf8(parts[1]);
  const std::u16string replacement = orvell::FromUtf8(parts[2]);

  const std::u16string whole =
      ExtractByPattern(text, pattern, kSeparator, kSkipToken, kCaptureToken, true);
  if (!whole.empty() && text.find(whole) == std::u16string::npos) __builtin_trap();
  const std::u16string captures =
      ExtractByPattern(text, pattern, kSeparator, kSkipToken, kCaptureToken, false);
  if (captures.size() > 2 * text.size() + 2 * pattern.size()) __builtin_trap();

  const std::u16string replaced = ReplaceByPattern(text, pattern, replacement);
  // The text after the round that passed the size limit is at most twice it
  // (the largest growth of one round is bounded by the match and its copies).
  const size_t limit = kMaxPatternGrowth * text.size() + 65536;
  if (replaced.size() > limit && replaced.size() > (limit + 1) * (replacement.size() + 1))
    __builtin_trap();
  // ReplaceList chains its pairs, and a regular-expression replacement may
  // insert the whole subject ("$_") at every match: keep one pair and short
  // texts so the output stays small.
  if (text.size() > 1024 || replacement.size() > 16 ||
      pattern.find(kSeparator) != std::u16string::npos)
    return 0;
  try {
    // These take regular expressions too; one the engine rejects raises.
    (void)ReplaceList(text, pattern + kSeparator + replacement);
    (void)SplitText(text, pattern.substr(0, 8));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
