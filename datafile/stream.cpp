#include "datafile/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/file_io.h"

namespace orvell::datafile {

std::vector<uint8_t> Stream::ReadAll() {
  const int64_t size = Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  Seek(0);
  bytes.resize(static_cast<size_t>(Read(bytes.data(), size)));
  return bytes;
}

// MemoryStream

void MemoryStream::Seek(int64_t position) {
  if (position < 0) throw StreamError("Stream seek error");
  position_ = position;
}

int64_t MemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t MemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

void MemoryStream::SetSize(int64_t size) {
  if (size < 0) throw StreamError("Stream size error");
  data_.resize(static_cast<size_t>(size));
}

// FileStream

std::unique_ptr<FileStream> FileStream::OpenExisting(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    throw FileOpenError(FileErrorText("Cannot open file", path, errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileOpenError(FileErrorText("Cannot open file", path, kNotRegularFileReason));
  }
  return std::unique_ptr<FileStream>(new FileStream(fd, path));
}

std::unique_ptr<FileStream> FileStream::CreateNew(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw FileCreateError(FileErrorText("Cannot create file", path, errno));
  }
  return std::unique_ptr<FileStream>(new FileStream(fd, path));
}

FileStream::~FileStream() { ::close(fd_); }

int64_t FileStream::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    throw StreamError(FileErrorText("Cannot read the size of", path_, errno));
  return static_cast<int64_t>(st.st_size);
}

void FileStream::Seek(int64_t position) {
  if (position < 0) throw StreamError("Stream seek error");
  position_ = position;
}

int64_t FileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pread(fd_, p + done, static_cast<size_t>(count - done), position_ + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw StreamError(FileErrorText("Cannot read", path_, errno));
    }
    if (n == 0) break;
    done += n;
  }
  position_ += done;
  return done;
}

int64_t FileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, p + done, static_cast<size_t>(count - done), position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the caller sees the short count
    done += n;
  }
  position_ += done;
  return done;
}

void FileStream::SetSize(int64_t size) {
  if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw StreamError(FileErrorText("Cannot resize", path_, errno));
  }
}

}  // namespace orvell::datafile
