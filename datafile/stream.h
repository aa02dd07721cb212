// The byte streams a data file works over: a file on disk or a block of
// memory. Tests substitute their own (a memory stream that fails after N
// bytes stands for a full disk).
//
// Positions and sizes are 64-bit byte counts. Read and Write move the
// position by the count they return. Write returns fewer bytes than asked
// when the medium refuses the rest (the data file reports such short writes to
// its caller); Read returns fewer only at the end of the stream and throws
// StreamError on a device error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvell::datafile {

class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// An existing file could not be opened; the message names the file and
// carries the system's reason.
class FileOpenError : public StreamError {
 public:
  using StreamError::StreamError;
};
// A new file could not be created.
class FileCreateError : public StreamError {
 public:
  using StreamError::StreamError;
};

class Stream {
 public:
  virtual ~Stream() = default;
  virtual int64_t Size() = 0;
  virtual int64_t Position() = 0;
  // Any position >= 0, also beyond the end (a later write fills the gap).
  virtual void Seek(int64_t position) = 0;
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Grows (with zero bytes) or truncates; the position is left alone.
  // Throws StreamError on failure.
  virtual void SetSize(int64_t size) = 0;

  // The whole content, position left at the end.
  std::vector<uint8_t> ReadAll();
};

class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  int64_t Position() override { return position_; }
  void Seek(int64_t position) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t size) override;

  const std::vector<uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// A file opened for reading and writing without any sharing restriction
// (other processes may read and write it too). Closed by the destructor.
class FileStream : public Stream {
 public:
  // Opens an existing file; throws FileOpenError (with the system's reason)
  // when it cannot be opened, including when it does not exist.
  static std::unique_ptr<FileStream> OpenExisting(const std::filesystem::path& path);
  // Creates a new empty file; throws FileCreateError, also when the file
  // already exists.
  static std::unique_ptr<FileStream> CreateNew(const std::filesystem::path& path);

  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  int64_t Size() override;
  int64_t Position() override { return position_; }
  void Seek(int64_t position) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t size) override;

 private:
  FileStream(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
  int64_t position_ = 0;
};

}  // namespace orvell::datafile
