/*
 * Implements byte streams over a memory buffer and over a file descriptor, with one shared ReadAll
 * built on their Size, Seek and Read. Both keep the position in the object and move it by the
 * bytes actually transferred. FileStream passes its position with each read and write, so two
 * objects on one file do not disturb each other's place. Failed seeks and reads throw, while a
 * file write that fails returns a short count the caller must check.
 */
#include "datafile/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace orvell::datafile {

std::vector<uint8_t> Stream::ReadAll() {
  const int64_t size = Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  Seek(0);
  // Cuts the buffer to what was really read, in case the file shrank after Size. The position is
  // left behind the last byte read.
  bytes.resize(static_cast<size_t>(Read(bytes.data(), size)));
  return bytes;
}

// MemoryStream

void MemoryStream::Seek(int64_t position) {
  if (position < 0) throw StreamError("Stream seek error");
  position_ = position;
}

int64_t MemoryStream::Read(void* buffer, int64_t count) {
  // The position may lie past the end, since Seek checks only for negative values; reading there
  // gives 0.
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t MemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  // Writing past the end fills the gap with zeros: at position 10 of a 4-byte buffer, bytes 4 to 9
  // become zero.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

void MemoryStream::SetSize(int64_t size) {
  if (size < 0) throw StreamError("Stream size error");
  // The position stays where it was, even if it now lies past the end.
  data_.resize(static_cast<size_t>(size));
}

// FileStream

std::unique_ptr<FileStream> FileStream::OpenExisting(const std::filesystem::path& path) {
  const int fd = OpenForReadingAndWriting(path, /*create_new=*/false);
  if (fd < 0) {
    throw FileOpenError(FileErrorText("Cannot open file", path, errno));
  }
  if (KindOfFile(fd) == FileKind::Other) {
    // No FileStream owns the descriptor yet, so it has to be closed by hand before throwing.
    CloseFile(fd);
    throw FileOpenError(FileErrorText("Cannot open file", path, kNotRegularFileReason));
  }
  return std::unique_ptr<FileStream>(new FileStream(fd, path));
}

std::unique_ptr<FileStream> FileStream::CreateNew(const std::filesystem::path& path) {
  const int fd = OpenForReadingAndWriting(path, /*create_new=*/true);
  if (fd < 0) {
    throw FileCreateError(FileErrorText("Cannot create file", path, errno));
  }
  return std::unique_ptr<FileStream>(new FileStream(fd, path));
}

FileStream::~FileStream() { CloseFile(fd_); }

int64_t FileStream::Size() {
  const int64_t size = FileSize(fd_);
  if (size < 0) throw StreamError(FileErrorText("Cannot read the size of", path_, errno));
  return size;
}

void FileStream::Seek(int64_t position) {
  if (position < 0) throw StreamError("Stream seek error");
  position_ = position;
}

int64_t FileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int error = 0;
  const auto done =
      static_cast<int64_t>(ReadFullyAt(fd_, buffer, static_cast<size_t>(count), position_, &error));
  // Reaching the end of the file is no error and just gives a smaller count. On an error the
  // position does not move.
  if (error != 0) throw StreamError(FileErrorText("Cannot read", path_, error));
  position_ += done;
  return done;
}

int64_t FileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t written = 0;
  // A failed write leaves the count short, which the caller sees.
  WriteFullyAt(fd_, buffer, static_cast<size_t>(count), position_, &written);
  position_ += static_cast<int64_t>(written);
  return static_cast<int64_t>(written);
}

void FileStream::SetSize(int64_t size) {
  const int error = size < 0 ? errno : ResizeFile(fd_, size);
  if (size < 0 || error != 0) throw StreamError(FileErrorText("Cannot resize", path_, error));
}

}  // namespace orvell::datafile
