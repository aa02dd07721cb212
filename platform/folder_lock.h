// An exclusive lock on a folder, between processes and within one.
//
// The lock is taken on the folder itself (flock on the open folder), so it
// adds no file to it, and the system lets it go when the process ends,
// however it ends. Two FolderLocks on one folder exclude each other even in
// one process: each holds a descriptor of its own.
#pragma once

#include <filesystem>

namespace orvell {

class FolderLock {
 public:
  enum class Result {
    Held,        // the lock is this object's until it is destroyed
    Busy,        // another holder has it
    CannotOpen,  // the folder cannot be opened (error() says why)
    CannotLock,  // it cannot be locked (error() says why)
  };

  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on `folder` without waiting for it. When it is Held, a
  // lock this object held before goes; otherwise that one is kept.
  Result Take(const std::filesystem::path& folder);
  // The errno of a Take that could not open or lock the folder.
  int error() const { return error_; }

 private:
  int fd_ = -1;  // the folder, locked
  int error_ = 0;
};

}  // namespace orvell
