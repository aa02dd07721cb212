/*
 * Opens a path once, settles its kind from the descriptor, then reads it whole into a string or
 * copies it elsewhere. Only a regular file leaves a descriptor in the object, so reading needs
 * IsOpen() first. Reading moves the file offset and nothing rewinds it: a second ReadAll gives
 * only what follows the first.
 */
#include "extract/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvell::extract {

RegularFile::RegularFile(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved before stat, which can overwrite errno.
    error_ = errno;
    // A socket cannot be opened at all (ENXIO), and a device may refuse in
    // its own way: whatever is there and is not a regular file is no file.
    struct stat info;
    if (error_ == ENOENT || error_ == ENOTDIR) {
      state_ = State::Missing;
    } else if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      state_ = State::NotRegular;
      // A socket's ENXIO is dropped here, so error() is 0 as for a folder that did open.
      error_ = 0;
    } else {
      state_ = State::Failed;
    }
    return;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    error_ = errno;
    state_ = State::Failed;
    ::close(fd);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    state_ = State::NotRegular;
    ::close(fd);
    return;
  }
  // The object owns the descriptor from here; the earlier exits close it themselves and leave fd_
  // at -1 for the destructor.
  fd_ = fd;
  state_ = State::Open;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RegularFile::ReadAll(std::string& bytes) {
  bytes.clear();
  struct stat info;
  // The size only saves reallocations; if fstat fails or reports 0, the loop still reads
  // everything.
  if (::fstat(fd_, &info) == 0 && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  // Read to the real end: the size may have changed since it was taken.
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (n == 0) return true;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take less than asked: 40000 of 65536 bytes leaves 25536 for the next round.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

CopyResult CopyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to,
                           int& error) {
  error = 0;
  RegularFile source(from);
  if (source.CountsAsMissing()) return CopyResult::SourceMissing;
  if (!source.IsOpen()) {
    error = source.error();
    return CopyResult::Failed;
  }
  int out;
  do {
    out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (out < 0 && errno == EINTR);
  if (out < 0) {
    error = errno;
    return CopyResult::Failed;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(source.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // At end of file n is 0: WriteAll writes nothing and returns true, and the loop ends below.
    if (n < 0 || !WriteAll(out, buf, static_cast<std::size_t>(n))) {
      error = errno;
      ::close(out);
      return CopyResult::Failed;
    }
    if (n == 0) break;
  }
  // Close can report a delayed write error, so Copied waits for it.
  if (::close(out) != 0) {
    error = errno;
    return CopyResult::Failed;
  }
  return CopyResult::Copied;
}

}  // namespace orvell::extract
