#include "extract/text_search.h"

#include "base/ascii.h"
#include "extract/upper_table.h"

namespace orvell::extract {
namespace {

// 0-based index of the first case-insensitive occurrence of `needle` at or
// after `from`, or npos. `needle` is already upper-cased.
size_t FindUpper(const char16_t* up, std::u16string_view haystack,
                 const std::u16string& upperNeedle, size_t from) {
  const size_t n = upperNeedle.size();
  if (n == 0) return from <= haystack.size() ? from : std::u16string::npos;
  if (haystack.size() < n) return std::u16string::npos;
  const char16_t first = upperNeedle[0];
  for (size_t q = from; q + n <= haystack.size(); ++q) {
    if (up[haystack[q]] != first) continue;
    size_t k = 1;
    while (k < n && up[haystack[q + k]] == upperNeedle[k]) ++k;
    if (k == n) return q;
  }
  return std::u16string::npos;
}

}  // namespace

int PosText(std::u16string_view needle, std::u16string_view haystack, int start) {
  if (haystack.empty() || start <= 0) return 0;
  if (needle.empty()) return start;
  const char16_t* up = UpperTable();
  const size_t n = needle.size();
  if (haystack.size() < n) return 0;
  for (size_t q = static_cast<size_t>(start) - 1; q + n <= haystack.size(); ++q) {
    size_t k = 0;
    while (k < n && up[haystack[q + k]] == up[needle[k]]) ++k;
    if (k == n) return static_cast<int>(q + 1);
  }
  return 0;
}

std::u16string ReplaceTextAll(std::u16string_view text, std::u16string_view oldText,
                              std::u16string_view newText) {
  if (oldText.empty() || text.size() < oldText.size()) return std::u16string(text);
  const char16_t* up = UpperTable();
  std::u16string upperOld(oldText);
  for (auto& c : upperOld) c = up[c];
  size_t hit = FindUpper(up, text, upperOld, 0);
  if (hit == std::u16string::npos) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  size_t copied = 0;
  while (hit != std::u16string::npos) {
    out.append(text.substr(copied, hit - copied));
    out += newText;
    copied = hit + oldText.size();
    hit = FindUpper(up, text, upperOld, copied);
  }
  out.append(text.substr(copied));
  return out;
}

int IndexOfText(const std::u16string& text, const std::vector<std::u16string>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const std::u16string& item = items[i];
    if (item.size() != text.size()) continue;
    size_t k = 0;
    while (k < text.size() && AsciiLower(item[k]) == AsciiLower(text[k])) ++k;
    if (k == text.size()) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace orvell::extract
