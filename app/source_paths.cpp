#include "app/source_paths.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "extract/unicode.h"

namespace orvell::app {
namespace fs = std::filesystem;

bool IsSafePathComponent(std::u16string_view value) {
  if (value == u"..") return false;
  return value.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

fs::path FindIgnoringCase(const fs::path& folder, std::u16string_view name) {
  fs::path spelled = folder / PathFromText(name);
  std::error_code ec;
  if (name.empty() || fs::exists(fs::symlink_status(spelled, ec))) return spelled;
  std::string wanted = ToUtf8(name);
  std::vector<std::string> matches;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (EqualsIgnoringAsciiCase(entry, wanted)) matches.push_back(std::move(entry));
  }
  if (matches.empty()) return spelled;
  return folder / *std::min_element(matches.begin(), matches.end());
}

fs::path FindPathIgnoringCase(fs::path folder, std::initializer_list<std::u16string_view> names) {
  for (std::u16string_view name : names) folder = FindIgnoringCase(folder, name);
  return folder;
}

bool IsInsideFolder(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto r = root.begin(), p = resolved.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of root
    if (p == resolved.end() || *r != *p) return false;
  }
  return true;
}

std::u16string ShowValue(std::u16string_view value) {
  std::u16string out;
  for (char16_t c : value) {
    if (c == 0) {
      out += u"\\0";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      out += FromUtf8(buf);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace orvell::app
