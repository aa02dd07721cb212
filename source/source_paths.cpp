/*
 * Resolves folder and file paths, matches names without regard to ASCII case, and tells when a
 * chosen source or target folder is at the wrong level. Both folder checks resolve their paths
 * first, then look for marker files through the same case-blind lookup, and return a FolderCheck
 * that FolderMistakeText turns into a message. File system errors are taken through error codes,
 * so an unreadable folder mostly counts as having no match.
 */
#include "source/source_paths.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"

namespace orvell::app {
namespace fs = std::filesystem;

// The length 3 is given explicitly because the set contains a NUL, which would otherwise end the
// literal. Only the whole value ".." is refused, so "a..b" passes.
bool IsSafePathComponent(std::u16string_view value) {
  if (value == u"..") return false;
  return value.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

namespace {

// Bytes of non-ASCII UTF-8 characters lie outside A to Z and stay unchanged, so such characters
// match only when identical.
std::string AsciiLowerBytes(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace

// The result ends in exactly the separator callers can append to: "/a/b" gives "/a/b/". An empty
// folder stays empty, and the given text is kept when no absolute path can be made.
std::u16string AbsoluteFolder(const std::u16string& folder) {
  if (folder.empty()) return folder;
  std::error_code ec;
  std::u16string absolute = TextFromPath(fs::absolute(PathFromText(folder), ec));
  if (ec) absolute = folder;
  if (absolute.back() != u'/') absolute.push_back(u'/');
  return absolute;
}

// An exact spelling wins without listing the folder; symlink_status lets a dangling link count as
// present. Otherwise the folder is listed once and kept, so entries added later are not found by
// folded name. With no match, the path comes back as spelled.
fs::path FolderIndex::Find(std::u16string_view name) {
  fs::path spelled = folder_ / PathFromText(name);
  std::error_code ec;
  if (name.empty() || fs::exists(fs::symlink_status(spelled, ec))) return spelled;
  if (!listed_) {
    listed_ = true;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      auto [slot, added] = by_folded_name_.try_emplace(AsciiLowerBytes(entry), entry);
      // The smallest name in byte order wins, so the answer does not depend on directory order: of
      // "a.txt" and "A.txt", "A.txt" is kept.
      if (!added && entry < slot->second) slot->second = std::move(entry);
    }
  }
  auto found = by_folded_name_.find(AsciiLowerBytes(ToUtf8(name)));
  return found == by_folded_name_.end() ? spelled : folder_ / found->second;
}

// Each call builds a new index, so it sees the folder as it is now but may list it again.
fs::path FindIgnoringCase(const fs::path& folder, std::u16string_view name) {
  return FolderIndex(folder).Find(name);
}

fs::path FindPathIgnoringCase(fs::path folder, std::initializer_list<std::u16string_view> names) {
  for (std::u16string_view name : names) folder = FindIgnoringCase(folder, name);
  return folder;
}

// Only path is resolved here, so root must already be canonical. Whole components are compared:
// "/lib/ab" is not inside "/lib/a".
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

// Makes control characters visible, such as a line feed as "\x0A". Backslashes are not doubled, so
// the text is for display and cannot be reliably converted back.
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

namespace {

// The folder with its links resolved, without a trailing separator.
fs::path Resolved(const std::u16string& folder) {
  std::error_code ec;
  fs::path path = fs::weakly_canonical(PathFromText(folder), ec);
  if (ec) path = PathFromText(folder).lexically_normal();
  // "/a/b/" has an empty file name; its parent "/a/b" lets NameIs and parent_path see the real
  // last folder.
  if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
  return path;
}

bool NameIs(const fs::path& path, std::u16string_view name) {
  return EqualsIgnoringAsciiCase(TextFromPath(path.filename()), name);
}

bool HasFile(const fs::path& folder, std::u16string_view name) {
  std::error_code ec;
  return fs::is_regular_file(FindIgnoringCase(folder, name), ec);
}

std::u16string AsFolder(const fs::path& path) { return TextFromPath(path) + u"/"; }

}  // namespace

FolderCheck CheckTargetFolder(const std::u16string& source_dir, const std::u16string& target_dir) {
  const fs::path source = Resolved(source_dir);
  const fs::path target = Resolved(target_dir);
  // Equality must be tested first: the relative path of equal folders is ".", which the next test
  // would take for inside.
  if (target == source) return {FolderMistake::TargetIsSource, u""};
  const fs::path inside = target.lexically_relative(source);
  // For source "/lib", target "/lib/out" gives "out" and is inside, while "/other" gives
  // "../other" and is not.
  if (!inside.empty() && *inside.begin() != "..") return {FolderMistake::TargetInsideSource, u""};
  std::error_code ec;
  // An installation folder may itself be called "book", so one that has its own "book" subfolder
  // is not reported.
  if (NameIs(target, u"book") && !fs::exists(target / "book", ec)) {
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && HasFile(it->path(), u"book.json")) {
        return {FolderMistake::TargetIsBookFolder, AsFolder(target.parent_path())};
      }
    }
  }
  if (HasFile(target, u"book.json") && NameIs(target.parent_path(), u"book")) {
    // Two levels up from the book: "/reader/book/x" suggests "/reader/".
    return {FolderMistake::TargetIsABook, AsFolder(target.parent_path().parent_path())};
  }
  return {};
}

// A result of None means there is nothing to suggest, not that a library was found. Subfolders are
// searched one level deep only.
FolderCheck CheckSourceFolder(const std::u16string& source_dir) {
  const fs::path source = Resolved(source_dir);
  if (HasFile(source, u"pim.mdb")) return {};
  if (NameIs(source, u"chm") && HasFile(source.parent_path(), u"pim.mdb")) {
    return {FolderMistake::SourceIsPageFolder, AsFolder(source.parent_path())};
  }
  FolderCheck found;
  std::error_code ec;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || !HasFile(it->path(), u"pim.mdb")) continue;
    if (found.mistake != FolderMistake::None) return {};  // more than one: no hint
    found = {FolderMistake::SourceHoldsLibrary, AsFolder(it->path())};
  }
  return found;
}

std::u16string FolderMistakeText(const FolderCheck& check, const std::u16string& chosen) {
  switch (check.mistake) {
    case FolderMistake::None:
      break;
    case FolderMistake::TargetIsSource:
      return u"目标文件夹不能是源文件夹：" + chosen + u"，请选择目标阅读器的安装目录";
    case FolderMistake::TargetInsideSource:
      return u"目标文件夹不能在源文件夹里面：" + chosen + u"，请选择目标阅读器的安装目录";
    case FolderMistake::TargetIsBookFolder:
      return u"这是目标书库的 book 文件夹：" + chosen + u"，请选择它的上一级文件夹：" + check.meant;
    case FolderMistake::TargetIsABook:
      return u"这是目标书库里一本书的文件夹：" + chosen + u"，请选择目标阅读器的安装目录：" +
             check.meant;
    case FolderMistake::SourceIsPageFolder:
      return u"这是源书库的 chm 文件夹：" + chosen + u"，请选择它的上一级文件夹：" + check.meant;
    case FolderMistake::SourceHoldsLibrary:
      return u"这个文件夹里有一个源书库：" + check.meant + u"，请选择它";
  }
  // Reached for None, which gives an empty text.
  return u"";
}

}  // namespace orvell::app
