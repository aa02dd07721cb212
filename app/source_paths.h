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

namespace orvell::app {

// True when the value can name one entry inside a folder: it holds no "/",
// no "\" and no NUL, and is not "..". (An absolute path holds a separator.)
bool IsSafePathComponent(std::u16string_view value);

// folder / name. When no entry of that spelling exists, the first entry of
// the folder (in byte order of the names) whose name equals `name` ignoring
// ASCII case is taken; when none does, folder / name as spelled.
std::filesystem::path FindIgnoringCase(const std::filesystem::path& folder,
                                       std::u16string_view name);

// Looks up each of `names` in turn from `folder` with FindIgnoringCase.
std::filesystem::path FindPathIgnoringCase(std::filesystem::path folder,
                                           std::initializer_list<std::u16string_view> names);

// True when `path`, with every symbolic link resolved, lies inside `root`
// (which must already be resolved, see std::filesystem::weakly_canonical).
bool IsInsideFolder(const std::filesystem::path& root, const std::filesystem::path& path);

// The value as shown in a log line: control characters as \xHH (NUL as \0).
std::u16string ShowValue(std::u16string_view value);

}  // namespace orvell::app
