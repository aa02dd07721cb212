#include "extract/file_helpers.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"
#include "extract/pattern.h"
#include "extract/upper_table.h"

namespace fs = std::filesystem;

namespace orvell::extract {
namespace {

// The characters SafeFileName removes, in the order it removes them.
constexpr char16_t kUnsafeChars[] = {
    u'\u3000', u'\r', u'\n', u'\t', u'\\', u'/', u':', u'*', u'?', u'"', u'|', u'<', u'>',
};

}  // namespace

std::u16string SafeFileName(std::u16string text) {
  text = TrimControls(text);
  for (char16_t bad : kUnsafeChars) std::erase(text, bad);
  while (!text.empty() && text.back() == u'.') text.pop_back();
  return text;
}

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  const char16_t* up = UpperTable();
  // Iterative wildcard match with one backtrack point for the last "*".
  size_t n = 0, m = 0;
  size_t star_m = std::u16string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == u'*') {
      star_m = m++;
      star_n = n;
    } else if (m < mask.size() && (mask[m] == u'?' || up[mask[m]] == up[name[n]])) {
      ++m;
      ++n;
    } else if (star_m != std::u16string_view::npos) {
      m = star_m + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

void ListFilesEach(const std::u16string& folder, bool folders, const std::u16string& mask,
                   const std::function<void(const ListedFile&)>& visit) {
  if (folder.empty()) return;
  std::error_code ec;
  const fs::path dir = fs::absolute(PathFromText(folder), ec);
  if (ec) return;
  // What is no folder (or is missing) cannot be listed: nothing is visited.
  fs::directory_iterator it(dir, ec), end;
  ListedFile entry;
  for (; !ec && it != end; it.increment(ec)) {
    entry.name = TextFromPath(it->path().filename());
    if (entry.name.empty() || entry.name[0] == u'.') continue;  // hidden, "." and ".."
    if (!MatchesMask(entry.name, mask)) continue;
    // The listing's own kind, followed through a link with one stat.
    std::error_code sec;
    entry.link = it->is_symlink(sec);
    if (sec) continue;
    // Files are regular files: a FIFO, socket or device is no file to copy.
    const bool wanted = folders ? it->is_directory(sec) : it->is_regular_file(sec);
    if (sec || !wanted) continue;
    visit(entry);
  }
}

std::u16string ListFiles(const std::u16string& folder, bool folders, const std::u16string& mask) {
  std::u16string result;
  ListFilesEach(folder, folders, mask, [&result](const ListedFile& entry) {
    if (!result.empty()) result += kSeparator;
    result += entry.name;
  });
  return result;
}

}  // namespace orvell::extract
