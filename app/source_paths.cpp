/*
 * Converts folder texts to paths, finds entries whose ASCII case differs from the name asked for,
 * and checks or displays values that come from data. The lookups go through FolderIndex::Find,
 * which tries the exact spelling first and reads the folder only when that fails. A name that
 * matches nothing comes back as spelled, so callers get a path either way and must test for
 * existence themselves.
 */
#include "app/source_paths.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/unicode.h"

namespace orvell::app {
namespace fs = std::filesystem;

bool IsSafePathComponent(std::u16string_view value) {
  if (value == u"..") return false;
  // The explicit length 3 keeps the NUL in the set; without it the literal would end at the
  // backslash.
  return value.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

namespace {

std::string AsciiLowerBytes(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace

std::u16string AbsoluteFolder(const std::u16string& folder) {
  // Returned early because back() below needs a non-empty text.
  if (folder.empty()) return folder;
  std::error_code ec;
  std::u16string absolute = TextFromPath(fs::absolute(PathFromText(folder), ec));
  if (ec) absolute = folder;
  if (absolute.back() != u'/') absolute.push_back(u'/');
  return absolute;
}

fs::path FolderIndex::Find(std::u16string_view name) {
  fs::path spelled = folder_ / PathFromText(name);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link with this exact name counts as
  // present.
  if (name.empty() || fs::exists(fs::symlink_status(spelled, ec))) return spelled;
  if (!listed_) {
    // Set before the walk, so the folder is read at most once per index, even if listing fails;
    // entries created later are not seen.
    listed_ = true;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      auto [slot, added] = by_folded_name_.try_emplace(AsciiLowerBytes(entry), entry);
      // Among names differing only in case the smallest in byte order wins, whatever order the
      // directory lists them in: "Chm" is chosen over "chm".
      if (!added && entry < slot->second) slot->second = std::move(entry);
    }
  }
  auto found = by_folded_name_.find(AsciiLowerBytes(ToUtf8(name)));
  return found == by_folded_name_.end() ? spelled : folder_ / found->second;
}

fs::path FindIgnoringCase(const fs::path& folder, std::u16string_view name) {
  return FolderIndex(folder).Find(name);
}

fs::path FindPathIgnoringCase(fs::path folder, std::initializer_list<std::u16string_view> names) {
  // Each step searches inside the folder found by the step before, so every level may differ in
  // case.
  for (std::u16string_view name : names) folder = FindIgnoringCase(folder, name);
  return folder;
}

// Compares whole components, so /a/bc is not inside /a/b. Only `path` is resolved here; `root`
// must already be canonical or the comparison fails. The root itself counts as inside.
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

// Makes control characters visible: a tab becomes \x09 and a NUL \0. Backslashes stay as they are,
// so the result cannot be reliably turned back into the value.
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
