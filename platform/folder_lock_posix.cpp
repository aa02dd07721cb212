/*
 * Opens the folder afresh for each attempt and tries flock on that new descriptor, which replaces
 * the held one only after the lock is won.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/internal.h"

namespace orvell {
using platform_internal::RetryOnInterrupt;

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // lets the lock go
}

FolderLock::Result FolderLock::Take(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return Result::CannotOpen;
  }
  if (RetryOnInterrupt([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    // Saved before close, which may overwrite errno.
    error_ = errno;
    ::close(fd);
    // EWOULDBLOCK means another open of this folder, even this object's own, holds the lock.
    return error_ == EWOULDBLOCK ? Result::Busy : Result::CannotLock;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  error_ = 0;
  return Result::Held;
}

}  // namespace orvell
