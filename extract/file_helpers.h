// Names and folder listings for the import: chapter titles made safe as
// file names, and wildcard listings.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvell::extract {

// Makes a chapter title usable as a file name: trims characters of code U+0020
// or below from both ends, then removes (in this order) the ideographic space,
// CR, LF, TAB and \ / : * ? " | < >, then every trailing ".". Trimming is not
// repeated after the removal, so a blank exposed by it stays. May return "".
std::u16string SafeFileName(std::u16string text);

// The bare names of the entries of `folder` that match `mask` ("*" any run of
// characters, "?" one character, letter case ignored), folders when `folders`
// is true, regular files otherwise (links followed), joined by "||" in
// enumeration order (unsorted). `folder` is taken as named ("\" is no
// separator). Hidden entries (a name starting with ".") are not listed. A
// missing folder or no match gives "".
std::u16string ListFiles(const std::u16string& folder, bool folders, const std::u16string& mask);

// ListFiles' and ListFilesEach's `folders` by name.
inline constexpr bool kListFolders = true;
inline constexpr bool kListRegularFiles = false;

// An entry found by ListFilesEach.
struct ListedFile {
  std::u16string name;  // the bare name
  bool link = false;    // a symbolic link (what it leads to is of the kind asked for)
};

// Calls `visit` for each entry ListFiles would list, in the same order,
// instead of joining the names. The folder is read once; the kind of an
// entry is taken from the listing where the file system reports it, so only
// links (and entries of unreported kind) cost a stat each.
void ListFilesEach(const std::u16string& folder, bool folders, const std::u16string& mask,
                   const std::function<void(const ListedFile&)>& visit);

// Wildcard match of a whole name against a mask, ignoring letter case (ASCII
// and the rest of the BMP through the upper-case table). Exposed for tests.
bool MatchesMask(std::u16string_view name, std::u16string_view mask);

}  // namespace orvell::extract
