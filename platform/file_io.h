// Writing files so that they survive: the one write loop, the flushes that
// put written data on the disk, the replace of a file by a new copy, and
// the error text of a failed call on a file.
//
// A replace follows the usual order for a crash-safe update, in steps its
// caller (the catalog's commit) takes one by one:
//
//   write <file>.part-<pid>   WriteWorkingCopy: the new bytes, flushed with
//                             fdatasync, or syncfs when everything written
//                             before it must be on the disk too
//   rename it to <file>       ExchangeFiles, RenameNoReplace or RenameOver:
//                             atomic, readers see the old or the new file
//   flush the folder          FlushFolder: the rename itself reaches the disk
//
// A kill or a power cut at any moment therefore leaves <file> either as it
// was or the new copy, whole. The working copy's name holds the process id,
// so two processes replacing one file never take each other's copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orvell {

// A failed system call on a file. what() is
//   <what> "<path>". <the system's description of error>
// for instance: Cannot write file "/t/book.json". No space left on device
class FileError : public std::runtime_error {
 public:
  FileError(std::string_view what, const std::filesystem::path& file, int error);
  // A message of the caller's, with the errno behind it (0 for none).
  explicit FileError(const std::string& message, int error = 0);
  // The errno of the failed call.
  int error() const { return error_; }

 private:
  int error_;
};

// The message FileError carries: the system's description of `error`.
std::string FileErrorText(std::string_view what, const std::filesystem::path& file, int error);
// The same message with a reason of the caller's ("Not a regular file").
std::string FileErrorText(std::string_view what, const std::filesystem::path& file,
                          std::string_view reason);

// The reason FileError gives for the open of something that is no regular
// file (a folder, FIFO, socket or device).
inline constexpr char kNotRegularFileReason[] = "Not a regular file";

// True for the errors of a medium that has no room left (ENOSPC, EDQUOT).
bool IsNoSpaceError(int error);

// Makes the folder `folder` with its missing parents and checks that files
// can be made in it. Raises FileError "Cannot create folder" (a file in the
// way: "Not a directory") or "Cannot write to folder" with the system's
// reason.
void MakeWritableFolder(const std::filesystem::path& folder);

// 0 when the names in `folder` can be looked up (it may be searched), else
// the errno.
int CheckSearchable(const std::filesystem::path& folder);

// Opens `file` for reading without blocking (a FIFO does not hold the call
// up) and closes it again: 0 when it could be opened, else the errno.
int CheckReadable(const std::filesystem::path& file);

// Raised by ForceDir for an empty path.
class CreateFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes sure a folder exists, creating missing parents. When `is_file` is true
// the path names a file and its folder part (everything up to and including
// the last "/") is meant. Only "/" separates folders: on Linux "\" is a
// character of a name like any other, so the folder made is the one every
// other step names. A relative path is taken from the current working
// directory. Whether the creation succeeded is not reported (the caller
// learns of it when it writes into the folder). Throws CreateFolderError for an
// empty path.
void ForceDir(const std::u16string& path, bool is_file);

// ForceDir's `is_file` by name.
inline constexpr bool kPathIsFile = true;     // the folder part of the path is meant
inline constexpr bool kPathIsFolder = false;  // the whole path is the folder

// Opens `path` for writing (O_WRONLY | O_CREAT | O_CLOEXEC, mode 0666 less
// the umask), appending to it or cutting it to nothing first, again after
// EINTR. The descriptor, or -1 with errno set.
int OpenForWriting(const std::string& path, bool append);

// Writes `bytes` to `fd`, opened with OpenForWriting, and closes it. 0, or
// the errno of the failed write or close. A file opened for appending whose
// write fails is cut back to the size it had before it (best effort: the
// write's error is the one returned either way).
int WriteAndCloseFile(int fd, std::string_view bytes, bool append);

// Removes the file `path` (not a folder). 0, or the errno.
int RemoveFile(const std::filesystem::path& path);

// The bytes of the open file `fd` from offset `from` to its end as it is
// now; "" when it ends before `from` or cannot be read.
std::string BytesFrom(int fd, std::size_t from);

// Whether the system granted a write lease on an open file, which it does
// only while no other descriptor has the file open.
enum class LeaseResult {
  Granted,      // held until DropLease
  OthersOpen,   // someone else has the file open now
  Unavailable,  // no leases here (another owner's file, a file system without)
};
LeaseResult TakeWriteLease(int fd);
// A read lease, which the system grants while no one has the file open for
// writing (OthersOpen: someone does).
LeaseResult TakeReadLease(int fd);
void DropLease(int fd);

// A file of our own held open for reading and writing, under a write lease
// while it has one: an open of the file by anyone else (this process too)
// then waits until the lease is dropped, so the holder decides what a
// program that opens the file finds in it. The lease goes with the
// descriptor, when the file is destroyed. Movable, not copyable.
class HeldFile {
 public:
  HeldFile() = default;
  // Takes over the open descriptor `fd` of `path` (-1 for none).
  HeldFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~HeldFile();
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  LeaseResult TakeLease();
  void DropLease();
  // Whether `path` names this very file now (a stat: no open, so no one's
  // lease is broken).
  bool IsAt(const std::filesystem::path& path) const;
  // The whole file as it is now ("" when it cannot be read).
  std::string Bytes() const;
  // Makes the file hold `bytes` and nothing else, in place. 0 or the errno.
  int Rewrite(std::string_view bytes);
  // Adds `bytes` at its end and flushes them with fdatasync. 0 or the errno.
  int Append(std::string_view bytes);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  bool leased_ = false;
};

// Writes all `size` bytes to `fd`, again after EINTR and after a short
// write. Returns 0 when every byte was written, else the error number (ENOSPC
// when a write takes nothing).
int WriteFully(int fd, const void* data, std::size_t size);

// WriteFully at the offset `offset` (pwrite: the descriptor's own offset
// stays where it is). `written`, when given, gets the bytes written: all of
// them, or those before the write that failed.
int WriteFullyAt(int fd, const void* data, std::size_t size, std::int64_t offset,
                 std::size_t* written = nullptr);

// Reads `size` bytes at the offset `offset` (pread: the descriptor's own
// offset stays), again after EINTR and after a short read, until the file
// ends. Returns the bytes read: fewer when the file ends first, or when a
// read fails; `error`, when given, gets the errno of that read, else 0.
std::size_t ReadFullyAt(int fd, void* data, std::size_t size, std::int64_t offset,
                        int* error = nullptr);

// Opens the existing file `path` for reading and writing (O_RDWR |
// O_CLOEXEC), or with `create_new` makes a new file (O_CREAT | O_EXCL:
// EEXIST when there is one), mode 0666 less the umask. The descriptor, or
// -1 with errno set.
int OpenForReadingAndWriting(const std::filesystem::path& path, bool create_new);

// What the open `fd` is: a regular file, something else (a folder, FIFO,
// socket or device), or Unknown when the system does not tell.
enum class FileKind { Regular, Other, Unknown };
FileKind KindOfFile(int fd);

// The size in bytes of the open file `fd`, or -1 with errno set.
std::int64_t FileSize(int fd);

// Cuts the open file `fd` to `size` bytes, or grows it with zero bytes. 0,
// or the errno.
int ResizeFile(int fd, std::int64_t size);

// Closes `fd`. 0, or the errno.
int CloseFile(int fd);

// The descriptor under the C stream `stream` (fileno).
int DescriptorOfStream(std::FILE* stream);

// The flushes and the rename of a replace, as a test sees them.
enum class FileSyncStep {
  FileSystem,  // syncfs: everything written on that file system so far
  File,        // fdatasync of one file
  Rename,      // a working copy renamed over its file (the path is the file)
  Folder,      // fsync of a folder after a rename in it
};
// Called after each step succeeded, on the thread that took it.
using FileSyncWatcher = std::function<void(FileSyncStep step, const std::filesystem::path& path)>;
// Installs the watcher (an empty one removes it). For tests: set it while no
// file is being written.
void SetFileSyncWatcher(FileSyncWatcher watcher);

// Faults a test injects at a chosen step: the injector is asked before each
// write of a new file, each rename and each flush, with the path concerned,
// and returns the errno the step then fails with (0: the step runs).
enum class FileFaultStep { Write, Rename, Flush };
using FileFaultInjector = std::function<int(FileFaultStep step, const std::filesystem::path& path)>;
// Installs the injector (an empty one removes it), as SetFileSyncWatcher.
void SetFileFaultInjector(FileFaultInjector injector);
// The errno the injector gives for this step; 0 when none is installed.
int InjectedFault(FileFaultStep step, const std::filesystem::path& path);

// syncfs on the file system that holds `fd` (shown as `path`); 0 or errno.
int FlushFileSystem(int fd, const std::filesystem::path& path);
// fdatasync of `fd` (shown as `path`); 0 or errno.
int FlushFile(int fd, const std::filesystem::path& path);
// fsync of the folder `folder`; 0 or errno.
int FlushFolder(const std::filesystem::path& folder);

// Writes `bytes` to the working copy `copy` (whatever had its name goes
// first) with the permission bits `mode` (0: 0666 less the umask) and
// flushes it: syncfs when `flush_file_system`, else fdatasync. Returns the
// copy still open. Raises FileError ("Cannot create file", "Cannot write
// file", naming the copy); no copy remains then.
HeldFile WriteWorkingCopy(const std::filesystem::path& copy, std::string_view bytes, unsigned mode,
                          bool flush_file_system);

// The renames of a working copy to its file `to`, each told to the watcher
// as FileSyncStep::Rename once done. 0, or the errno.
// renameat2 with RENAME_EXCHANGE: `a` and `to` swap names, atomically
// (EINVAL or ENOSYS where the file system cannot).
int ExchangeFiles(const std::filesystem::path& a, const std::filesystem::path& to);
// renameat2 with RENAME_NOREPLACE: EEXIST when `to` exists.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// rename, over whatever `to` is.
int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// The working copy's name for `file` in this process.
std::filesystem::path WorkingCopyName(const std::filesystem::path& file);

// Removes the working copies of `file` left by processes that no longer run
// (a process killed in the middle of a replace), and the unnumbered one of
// earlier versions. Errors are ignored: a stale copy only takes room.
void RemoveStaleWorkingCopies(const std::filesystem::path& file);

}  // namespace orvell
