// The files written into one folder of the target library, put in place
// together once the caller commits, or not at all.
//
// The target library is the user's own, and may hold links and hard links
// (a backup made with `cp -al`) that must never carry a write out of it. So:
//
//  - the folder is held open, and a folder that is itself a symbolic link is
//    refused; every file is opened relative to it, never through a link;
//  - a name is never truncated in place. A name that already holds a regular
//    file with exactly the new bytes is left alone (nothing is written). A
//    free name gets a new file (O_CREAT | O_EXCL | O_NOFOLLOW). Any other
//    name (other bytes, a link, a file with other names too) gets its bytes
//    in a new staged file ".part-<pid>-<n>" of the folder, which Install
//    puts in its place: a rename, which breaks a link and a hard link and
//    leaves the file it replaces whole under its other names;
//  - Install exchanges each staged file with the file under its name
//    (renameat2 RENAME_EXCHANGE), so the replaced files live on under the
//    staged names until Finish removes them, and Rollback can swap them
//    back. Where the file system has no exchange, a plain rename is used and
//    that file cannot be swapped back.
//
// The caller flushes (syncfs) between the writes and Install, so the new
// bytes are on the disk before any name points at them. A kill at any
// moment leaves every name with its old bytes or its new bytes, whole; the
// staged files of a process that no longer runs are removed by
// RemoveStaleStagedFiles.
//
// Not thread-safe: one book, one thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvell {

// The reason FileError gives for a folder that is a symbolic link.
inline constexpr char kFolderIsLinkReason[] = "It is a symbolic link";

class FolderTransaction {
 public:
  enum class Written {
    Unchanged,  // the name already held these bytes: nothing was written
    Created,    // a new file under a free name
    Staged,     // written under a staged name; Install puts it in place
  };

  // Holds `folder` open (it must exist). Raises FileError "Cannot open
  // folder" with the system's reason, or with kFolderIsLinkReason.
  explicit FolderTransaction(const std::filesystem::path& folder);
  // Rolls back unless Finish was called.
  ~FolderTransaction();
  FolderTransaction(const FolderTransaction&) = delete;
  FolderTransaction& operator=(const FolderTransaction&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder's descriptor (open for reading, O_DIRECTORY), for a flush.
  int fd() const { return fd_; }

  // Writes `bytes` under the file name `name` (one name, no "/") as
  // described above. Raises FileError ("Cannot create file", "Cannot write
  // file", naming the file under its own name) when it cannot; the file it
  // was writing is then removed and the name keeps its old bytes.
  Written Write(std::string_view name, std::string_view bytes);

  // True when a Write created or staged a file (not every name already held
  // its bytes).
  bool wrote() const { return !created_.empty() || !staged_.empty(); }

  // Puts every staged file in its place. Raises FileError "Cannot rename
  // file" (naming the file) when a rename fails, after swapping back those
  // it had exchanged.
  void Install();
  // After the catalog that lists the files is in place: removes the files
  // that Install replaced (errors ignored). The transaction is then over.
  void Finish();
  // Undoes what was written: removes the files it created and the staged
  // ones, and swaps back what Install exchanged. Errors are ignored.
  void Rollback();

 private:
  struct Staged {
    std::string name;        // the file's own name
    std::string staged;      // where its new bytes wait
    bool installed = false;  // renamed into place
    bool exchanged = false;  // ... by an exchange: the old file is under `staged`
  };

  std::filesystem::path path_;
  int fd_ = -1;
  unsigned next_ = 0;                 // the number of the next staged name
  std::vector<std::string> created_;  // new files under free names
  std::vector<Staged> staged_;
  bool over_ = false;
};

// Removes the staged files ".part-<pid>-<n>" that processes no longer
// running left in `folder` (a process killed in the middle of a book).
// Errors are ignored: a stale file only takes room.
void RemoveStaleStagedFiles(const std::filesystem::path& folder);

}  // namespace orvell
