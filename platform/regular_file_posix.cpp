#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/file_io.h"
#include "platform/internal.h"

namespace orvell {
using platform_internal::RetryOnInterrupt;

RegularFile::RegularFile(const std::filesystem::path& path, Links links) : path_(path) {
  Open(AT_FDCWD, path.c_str(), links, Check::AtOpen);
}

RegularFile::RegularFile(int folder, const std::filesystem::path& name, std::filesystem::path path,
                         Links links, Check check)
    : path_(std::move(path)) {
  Open(folder, name.c_str(), links, check);
}

void RegularFile::Open(int folder, const char* name, Links links, Check check) {
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
  const int fd = RetryOnInterrupt([&] { return ::openat(folder, name, flags); });
  if (fd < 0) {
    error_ = errno;
    // A socket cannot be opened at all (ENXIO), and a device may refuse in
    // its own way: whatever is there and is not a regular file is no file.
    struct stat info;
    if (error_ == ENOENT || error_ == ENOTDIR) {
      state_ = State::Missing;
    } else if (links == Links::Refuse && error_ == ELOOP) {
      // O_NOFOLLOW says ELOOP for a link as the last part of the name.
      state_ = State::Link;
    } else if (::fstatat(folder, name, &info, 0) == 0 && !S_ISREG(info.st_mode)) {
      state_ = State::NotRegular;
      error_ = 0;
    } else {
      state_ = State::Failed;
    }
    return;
  }
  fd_ = fd;
  state_ = State::Open;
  if (check == Check::AtOpen) TakeKind();
}

bool RegularFile::TakeKind() {
  struct stat info;
  if (::fstat(fd_, &info) != 0) {
    error_ = errno;
    state_ = State::Failed;
    Close();
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    state_ = State::NotRegular;
    Close();
    return false;
  }
  size_ = static_cast<long long>(info.st_size);
  mode_ = static_cast<unsigned>(info.st_mode) & 07777u;
  device_ = static_cast<unsigned long long>(info.st_dev);
  inode_ = static_cast<unsigned long long>(info.st_ino);
  checked_ = true;
  return true;
}

RegularFile::~RegularFile() { Close(); }

RegularFile::RegularFile(RegularFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, State::Failed)),
      error_(other.error_),
      size_(other.size_),
      checked_(other.checked_),
      mode_(other.mode_),
      device_(other.device_),
      inode_(other.inode_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = std::exchange(other.state_, State::Failed);
    error_ = other.error_;
    size_ = other.size_;
    checked_ = other.checked_;
    mode_ = other.mode_;
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

void RegularFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The first read of a file checked AtRead. pread, unlike read, needs a
// descriptor that can seek: a FIFO or a terminal refuses it (ESPIPE), a
// folder too (EISDIR), so a short read that gives bytes comes from a
// regular file (or a device that reads as one); anything else is settled
// by fstat.
bool RegularFile::ReadUnchecked(std::string& buffer, std::size_t& length) {
  constexpr std::size_t kFirstRead = 65536;
  if (buffer.size() < kFirstRead) buffer.resize(kFirstRead);
  const ssize_t n = RetryOnInterrupt([&] { return ::pread(fd_, buffer.data(), buffer.size(), 0); });
  const int readError = n < 0 ? errno : 0;
  if (n > 0 && static_cast<std::size_t>(n) < buffer.size()) {
    size_ = n;
    length = static_cast<std::size_t>(n);
    return true;
  }
  if (!TakeKind()) return state_ != State::Failed;
  if (n < 0) {
    error_ = readError;
    return false;
  }
  // Empty, or more than the buffer: read as a checked file, from the start.
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    error_ = errno;
    return false;
  }
  return ReadInto(buffer, length);
}

bool RegularFile::ReadAll(std::string& bytes) {
  std::size_t length = 0;
  const bool read = ReadInto(bytes, length);
  bytes.resize(length);
  return read;
}

bool RegularFile::ReadInto(std::string& buffer, std::size_t& length) {
  length = 0;
  if (!checked_ && fd_ >= 0) return ReadUnchecked(buffer, length);
  const std::size_t expected = static_cast<std::size_t>(size_);
  std::size_t done = 0;
  std::size_t capacity = expected + 1;
  for (;;) {
    // Read to the real end: the size may have changed since it was taken.
    if (done == capacity) capacity = std::max(2 * capacity, done + 65536);
    // Only growth writes (zeros) into the buffer: what it held before is
    // read over.
    if (buffer.size() < capacity) buffer.resize(capacity);
    const ssize_t n =
        RetryOnInterrupt([&] { return ::read(fd_, buffer.data() + done, capacity - done); });
    if (n < 0) {
      error_ = errno;
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    // A regular file gives fewer bytes than asked for only at its end, so
    // reaching the size of the open with room to spare is the end.
    if (done == expected) break;
  }
  length = done;
  return true;
}

HeldFolder::HeldFolder(const std::filesystem::path& folder)
    : fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

}  // namespace orvell
