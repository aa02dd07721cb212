// Source files opened for reading only when they are regular files.
//
// A folder, FIFO, socket or device can sit where the source library holds a
// page, its list page, the cover or a picture. Reading one would give a
// wrong file (a folder), or block the import for good (a FIFO with no
// writer). The file is therefore opened once, without blocking, and its kind
// is taken from the open descriptor, so nothing can take its place between a
// check and the read.
#pragma once

#include <filesystem>
#include <string>

namespace orvell::extract {

// One file opened with O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kept
// open only when fstat on the descriptor shows a regular file (links are
// followed). Closes the descriptor when destroyed. Not copyable.
class RegularFile {
 public:
  enum class State {
    Open,        // a regular file, ready to read
    Missing,     // no such file (a missing name, or a folder of the path is missing)
    NotRegular,  // a folder, FIFO, socket or device
    Failed,      // cannot be opened (no permission, too many links, ...)
  };

  explicit RegularFile(const std::filesystem::path& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  State state() const { return state_; }
  bool IsOpen() const { return state_ == State::Open; }
  // Missing and NotRegular alike: the callers take both as no file at all.
  bool CountsAsMissing() const { return state_ == State::Missing || state_ == State::NotRegular; }
  // The errno of a Missing or Failed open, or of a failed ReadAll; else 0.
  int error() const { return error_; }
  int fd() const { return fd_; }

  // Reads the whole file from where the descriptor stands (its start after
  // opening) into `bytes`. False, with error() set, when a read fails.
  bool ReadAll(std::string& bytes);

 private:
  int fd_ = -1;
  State state_ = State::Failed;
  int error_ = 0;
};

// How CopyRegularFile ended.
enum class CopyResult { Copied, SourceMissing, Failed };

// Copies the regular file `from` over `to`: `to` is created (mode 0666 less
// the umask) or truncated and receives the bytes. SourceMissing, with nothing
// created, when `from` counts as missing (RegularFile::CountsAsMissing);
// Failed, with the errno in `error`, when the source cannot be opened or
// read or the copy cannot be written (a partly written copy stays).
CopyResult CopyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to,
                           int& error);

}  // namespace orvell::extract
