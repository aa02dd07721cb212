/*
 * Turns a target path into a created, writable book/ folder locked for this import, reporting each
 * failure as text instead of throwing FileError.
 */
#include "import/target_library.h"

#include "base/unicode.h"
#include "platform/file_io.h"

namespace orvell::app {
namespace fs = std::filesystem;

std::u16string TargetLibrary::Open(const std::u16string& target_dir) {
  const fs::path target = PathFromText(target_dir);
  if (target_dir.empty() || !target.is_absolute()) {
    // Never a path relative to the working directory.
    return u"The target folder must be an absolute path: \"" + target_dir + u"\"";
  }
  // Plain concatenation, so the caller's trailing "/" matters: "/lib/" gives "/lib/book/", but
  // "/lib" would give "/libbook/".
  const fs::path books = PathFromText(target_dir + u"book/");
  try {
    MakeWritableFolder(books);
  } catch (const FileError& e) {
    return FromUtf8(e.what());
  }
  // The folder must exist by now, because the lock is taken on the folder itself.
  switch (lock_.Take(books)) {
    case FolderLock::Result::Held:
      return {};
    case FolderLock::Result::Busy:
      return kTargetBusyMessage + TextFromPath(books);
    case FolderLock::Result::CannotOpen:
      return FromUtf8(FileErrorText("Cannot open folder", books, lock_.error()));
    case FolderLock::Result::CannotLock:
      break;
  }
  // Reached only through CannotLock, as the other cases return inside the switch.
  return FromUtf8(FileErrorText("Cannot lock folder", books, lock_.error()));
}

}  // namespace orvell::app
