// Paths into the source library and the target library made safe.
//
// Values from the database (a NovelID, a chapter id, a cover name) become
// parts of file names. A value that would lead out of its folder is refused
// by the conversion; a file of the source reached through a symbolic link
// that points outside the source folder is not read. A library copied from
// Windows keeps its letter case unpredictably, so a source name that does not
// exist as spelled is looked up ignoring ASCII case within its folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvell::app {

// True when the value can name one entry inside a folder: it holds no "/",
// no "\" and no NUL, and is not "..". (An absolute path holds a separator.)
bool IsSafePathComponent(std::u16string_view value);

// folder / name. When no entry of that spelling exists, the first entry of
// the folder (in byte order of the names) whose name equals `name` ignoring
// ASCII case is taken; when none does, folder / name as spelled.
std::filesystem::path FindIgnoringCase(const std::filesystem::path& folder,
                                       std::u16string_view name);

// FindIgnoringCase for many names in one folder: the folder is listed at
// most once, on the first name that is not found as spelled, instead of once
// per missing name (a book's page folder is asked for every chapter page).
class FolderIndex {
 public:
  explicit FolderIndex(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path Find(std::u16string_view name);

 private:
  std::filesystem::path folder_;
  bool listed_ = false;
  // ASCII-lowered name -> the first spelling of it in byte order.
  std::unordered_map<std::string, std::string> by_folded_name_;
};

// Looks up each of `names` in turn from `folder` with FindIgnoringCase.
std::filesystem::path FindPathIgnoringCase(std::filesystem::path folder,
                                           std::initializer_list<std::u16string_view> names);

// True when `path`, with every symbolic link resolved, lies inside `root`
// (which must already be resolved, see std::filesystem::weakly_canonical).
bool IsInsideFolder(const std::filesystem::path& root, const std::filesystem::path& path);

// A folder path as both front ends store it: absolute (the working
// directory in front of a relative one; the path as given when that cannot
// be found), ending in a separator (one is added when missing). The path is
// not cleaned: ".", ".." and doubled separators stay as given, so the log
// shows the folder as the user typed it. An empty path stays empty.
std::u16string AbsoluteFolder(const std::u16string& folder);

// The value as shown in a log line: control characters as \xHH (NUL as \0).
std::u16string ShowValue(std::u16string_view value);

// A folder chosen for the wrong side of an import, and the folder meant.
enum class FolderMistake {
  None,
  TargetIsSource,      // the target folder is the source folder
  TargetInsideSource,  // ... or a folder inside it (chm/, a page folder)
  TargetIsBookFolder,  // the target library's own book/ folder: meant is its parent
  TargetIsABook,       // one book folder of a target library: meant is the library
  SourceIsPageFolder,  // a source library's chm/ folder: meant is the library
  SourceHoldsLibrary,  // a folder holding exactly one source library: meant is it
};
struct FolderCheck {
  FolderMistake mistake = FolderMistake::None;
  std::u16string meant;  // the folder to choose instead, ending in "/"; "" for none
};

// Whether `target_dir` (absolute, ending in "/") is no target library for an
// import from `source_dir`: the source itself or a folder inside it, a target
// library's book/ folder (named book, holding a book folder: a folder with a
// book.json), or one book folder (holding book.json, inside a folder named
// book). Links are resolved first. Nothing is written.
FolderCheck CheckTargetFolder(const std::u16string& source_dir, const std::u16string& target_dir);

// For a source folder without pim.mdb: the library it was meant to be, where
// one is plain to see (its parent when it is a library's chm/ folder, or the
// one folder below it that holds pim.mdb).
FolderCheck CheckSourceFolder(const std::u16string& source_dir);

// The message that names the mistake and the folder meant, as the window
// shows it (`chosen`: the folder the user chose).
std::u16string FolderMistakeText(const FolderCheck& check, const std::u16string& chosen);

}  // namespace orvell::app
