/*
 * Claims the book folder of a target library for one holder at a time, by an exclusive flock on
 * the folder's own descriptor, which is kept in fd_ until the object ends or a later Open
 * succeeds.
 */
#include "app/target_library.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/unicode.h"
#include "platform/file_io.h"

namespace orvell::app {
namespace fs = std::filesystem;

TargetLibrary::~TargetLibrary() {
  if (fd_ >= 0) ::close(fd_);  // lets the lock go
}

std::u16string TargetLibrary::Open(const std::u16string& target_dir) {
  const fs::path target = PathFromText(target_dir);
  if (target_dir.empty() || !target.is_absolute()) {
    // Never a path relative to the working directory.
    return u"The target folder must be an absolute path: \"" + target_dir + u"\"";
  }
  // Joined as text, so target_dir must end in a separator: "/data/out/" gives "/data/out/book/".
  const fs::path books = PathFromText(target_dir + u"book/");
  try {
    MakeWritableFolder(books);
  } catch (const FileError& e) {
    return FromUtf8(e.what());
  }
  const int fd = ::open(books.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromUtf8(FileErrorText("Cannot open folder", books, errno));
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return kTargetBusyMessage + TextFromPath(books);
    return FromUtf8(FileErrorText("Cannot lock folder", books, error));
  }
  // Reached with the new lock held, so a failed Open leaves an earlier one in place.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return {};
}

}  // namespace orvell::app
