/*
 * Carries out the file work on Linux: full reads and writes, leases, flushes, renames and the care
 * of working copies. Errors are generally returned rather than thrown, except that
 * MakeWritableFolder and WriteWorkingCopy raise FileError. A replace goes through
 * WriteWorkingCopy, one of the renames and then FlushFolder; renaming before the data is flushed
 * could leave the file's name on incomplete content after a power cut. Flushes and renames first
 * ask InjectedFault whether to fail, and tell the watcher only after they succeed.
 */
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>
#include <utility>

#include "platform/internal.h"

namespace orvell {
namespace fs = std::filesystem;
using platform_internal::RetryOnInterrupt;
using platform_internal::TellFileSync;

namespace {

constexpr std::string_view kPartMark = ".part";

// The default mode of 0 is only for opens without O_CREAT; a call that may create a file has to
// pass its mode.
int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  return RetryOnInterrupt([&] { return ::open(path, flags, mode); });
}

// The process id in a working copy's name ("<file>.part-<pid>"), or 0 when
// `name` is not one of `file_name`'s.
pid_t PidOfWorkingCopy(std::string_view name, std::string_view file_name) {
  const std::string prefix = std::string(file_name) + std::string(kPartMark) + "-";
  if (!name.starts_with(prefix)) return 0;
  const std::string_view digits = name.substr(prefix.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The number must fill the whole rest of the name: "12x" stops at the "x" and gives 0, as does
  // one too large for pid_t. Zero and negative values are refused because kill would take them for
  // process groups, not for one process.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return 0;
  return pid;
}

}  // namespace

int OpenForWriting(const std::string& path, bool append) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  return OpenRetrying(path.c_str(), flags, 0666);
}

int WriteAndCloseFile(int fd, std::string_view bytes, bool append) {
  struct stat before {};
  // The size has to be read before the write, as the write changes it. The value -1 marks it as
  // unknown, and nothing is cut back then.
  if (append && ::fstat(fd, &before) != 0) before.st_size = -1;
  int error = WriteFully(fd, bytes.data(), bytes.size());
  // Part of the bytes may have landed before the failure. With "head" in the file and 6 more bytes
  // written before the error, the size goes from 10 back to 4.
  if (error != 0 && append && before.st_size >= 0) {
    // Best effort: the write's error is the one reported either way.
    if (::ftruncate(fd, before.st_size) != 0) before.st_size = -1;
  }
  // The descriptor is closed after a failed write too, but the close's error counts only when the
  // write succeeded, so the first cause is kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

int RemoveFile(const fs::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

std::string BytesFrom(int fd, std::size_t from) {
  struct stat info;
  // This check also guards the subtraction below, which is unsigned: a 9-byte file read from 20
  // would otherwise ask for a huge string.
  if (::fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) <= from) return {};
  std::string bytes(static_cast<std::size_t>(info.st_size) - from, '\0');
  const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(from));
  // The file can shrink after the fstat, so the string is cut to the bytes pread gave, or to
  // nothing when it failed.
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

namespace {

// Takes a lease of `type` (F_WRLCK or F_RDLCK) on `fd`.
LeaseResult TakeLease(int fd, int type) {
  // A lease break is told with a signal, SIGIO unless set otherwise, whose
  // default action ends the process. SIGURG's default is to be ignored, and
  // nothing here waits for the signal: the holder learns of others from
  // what its next lease or read finds.
  ::fcntl(fd, F_SETSIG, SIGURG);
  if (::fcntl(fd, F_SETLEASE, type) == 0) return LeaseResult::Granted;
  // These two errors mean a conflicting open. Anything else, such as EACCES for a file of another
  // owner, means that waiting for others to close it would not help.
  return errno == EAGAIN || errno == EBUSY ? LeaseResult::OthersOpen : LeaseResult::Unavailable;
}

}  // namespace

LeaseResult TakeWriteLease(int fd) { return TakeLease(fd, F_WRLCK); }

LeaseResult TakeReadLease(int fd) { return TakeLease(fd, F_RDLCK); }

void DropLease(int fd) { ::fcntl(fd, F_SETLEASE, F_UNLCK); }

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1 and no lease, so its destructor does not close the descriptor that
// now belongs here.
HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      leased_(std::exchange(other.leased_, false)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number. Otherwise
  // the old file is closed first, which would leak if it were just overwritten.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    leased_ = std::exchange(other.leased_, false);
  }
  return *this;
}

LeaseResult HeldFile::TakeLease() {
  const LeaseResult result = TakeWriteLease(fd_);
  leased_ = result == LeaseResult::Granted;
  return result;
}

void HeldFile::DropLease() {
  if (!leased_) return;
  // The qualification is needed: inside the class the plain name finds this member, which takes no
  // descriptor.
  orvell::DropLease(fd_);
  leased_ = false;
}

// Device and inode together identify a file, whatever its name. As lstat does not follow links, a
// symbolic link at `path` that leads to this file does not count as the file.
bool HeldFile::IsAt(const fs::path& path) const {
  struct stat mine;
  struct stat there;
  return ::fstat(fd_, &mine) == 0 && ::lstat(path.c_str(), &there) == 0 &&
         mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

std::string HeldFile::Bytes() const { return BytesFrom(fd_, 0); }

int HeldFile::Rewrite(std::string_view bytes) {
  // The new bytes go over the old ones first and the rest is cut off after: 4 bytes over 10 leave
  // 6 old ones for ftruncate to remove. When the write fails, the length is not cut.
  if (const int error = WriteFullyAt(fd_, bytes.data(), bytes.size(), 0)) return error;
  return ::ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0 ? 0 : errno;
}

int HeldFile::Append(std::string_view bytes) {
  // At the end as it is at each write, like any appending writer's: a
  // write at an offset taken beforehand would go over what they append.
  const int flags = ::fcntl(fd_, F_GETFL);
  // O_APPEND is set for this write only. On Linux pwrite ignores its offset while the flag is set,
  // so a later Rewrite would add to the end instead of starting at 0.
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_APPEND) != 0) return errno;
  int error = WriteFully(fd_, bytes.data(), bytes.size());
  ::fcntl(fd_, F_SETFL, flags);
  if (error == 0) error = FlushFile(fd_, path_);
  return error;
}

bool IsNoSpaceError(int error) { return error == ENOSPC || error == EDQUOT; }

void MakeWritableFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    // When no error was reported and there is still no folder under the name, something else holds
    // it, and the caller gets "Not a directory".
    if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) throw FileError("Cannot create folder", folder, ec.value());
  }
  // Making a file in a folder takes both write and search permission on it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw FileError("Cannot write to folder", folder, errno);
  }
}

int CheckSearchable(const fs::path& folder) {
  return ::access(folder.c_str(), X_OK) == 0 ? 0 : errno;
}

int CheckReadable(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int WriteFully(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // A write may take only part: if 6 of 10 bytes go, `next` moves on by 6 and the loop tries the
    // other 4.
    const ssize_t n = RetryOnInterrupt([&] { return ::write(fd, next, size); });
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;  // nothing taken: no room
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteFullyAt(int fd, const void* data, std::size_t size, std::int64_t offset,
                 std::size_t* written) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  int error = 0;
  while (done < size) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done)); });
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;  // nothing taken: no room
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Set on failure as well, so the caller knows how far the good bytes reach.
  if (written != nullptr) *written = done;
  return error;
}

std::size_t ReadFullyAt(int fd, void* data, std::size_t size, std::int64_t offset, int* error) {
  char* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  int failed = 0;
  while (done < size) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done)); });
    if (n < 0) failed = errno;
    // A result of 0 is the end of the file and leaves `failed` at 0. Asking for 16 bytes at offset
    // 6 of an 11-byte file reads 5, then 0, and returns 5 with no error.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (error != nullptr) *error = failed;
  return done;
}

int OpenForReadingAndWriting(const fs::path& path, bool create_new) {
  return create_new ? ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                    : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

FileKind KindOfFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return FileKind::Unknown;
  return S_ISREG(info.st_mode) ? FileKind::Regular : FileKind::Other;
}

std::int64_t FileSize(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

int ResizeFile(int fd, std::int64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int CloseFile(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int DescriptorOfStream(std::FILE* stream) { return ::fileno(stream); }

int FlushFileSystem(int fd, const fs::path& path) {
  if (const int fault = InjectedFault(FileFaultStep::Flush, path)) return fault;
  if (::syncfs(fd) != 0) return errno;
  TellFileSync(FileSyncStep::FileSystem, path);
  return 0;
}

int FlushFile(int fd, const fs::path& path) {
  if (const int fault = InjectedFault(FileFaultStep::Flush, path)) return fault;
  if (RetryOnInterrupt([fd] { return ::fdatasync(fd); }) != 0) return errno;
  TellFileSync(FileSyncStep::File, path);
  return 0;
}

int FlushFolder(const fs::path& folder) {
  if (const int fault = InjectedFault(FileFaultStep::Flush, folder)) return fault;
  // A folder can only be opened for reading, which is enough for fsync; O_DIRECTORY makes the open
  // fail for anything else.
  const int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  // Some file systems cannot flush a folder and say so; the rename is then
  // as durable as they make it.
  if (error == EINVAL || error == EROFS) error = 0;
  ::close(fd);
  if (error == 0) TellFileSync(FileSyncStep::Folder, folder);
  return error;
}

fs::path WorkingCopyName(const fs::path& file) {
  fs::path copy = file;
  copy += std::string(kPartMark) + "-" + std::to_string(::getpid());
  return copy;
}

HeldFile WriteWorkingCopy(const fs::path& copy, std::string_view bytes, unsigned mode,
                          bool flush_file_system) {
  // Anything under the copy's name (a copy of an earlier process with this
  // id, a link that would lead the write elsewhere) goes first.
  ::unlink(copy.c_str());
  // With O_EXCL the open fails with EEXIST if something took the name again after the unlink, and
  // it does not follow a link put there.
  const int fd = OpenRetrying(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError("Cannot create file", copy, errno);
  // From here on `file` owns the descriptor, so the throw below closes it too.
  HeldFile file(fd, copy);
  int error = 0;
  // The umask trims the mode given to open but not fchmod: under umask 077, a `mode` of 0640 still
  // gives exactly 0640. It is set before any byte is written.
  if (mode != 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0) error = InjectedFault(FileFaultStep::Write, copy);
  if (error == 0) error = WriteFully(fd, bytes.data(), bytes.size());
  // Each step runs only while `error` is 0, so the first failure is the one reported, and it is
  // saved before the unlink below can change errno.
  if (error == 0) error = flush_file_system ? FlushFileSystem(fd, copy) : FlushFile(fd, copy);
  if (error != 0) {
    ::unlink(copy.c_str());
    throw FileError("Cannot write file", copy, error);
  }
  return file;
}

namespace {

// The common path of the three renames, where `flags` of 0 is a plain replacing rename. Both the
// injector and the watcher get the target `to`, not the working copy.
int Rename(const fs::path& from, const fs::path& to, unsigned flags) {
  if (const int fault = InjectedFault(FileFaultStep::Rename, to)) return fault;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0) return errno;
  TellFileSync(FileSyncStep::Rename, to);
  return 0;
}

}  // namespace

int ExchangeFiles(const fs::path& a, const fs::path& to) { return Rename(a, to, RENAME_EXCHANGE); }

int RenameNoReplace(const fs::path& from, const fs::path& to) {
  return Rename(from, to, RENAME_NOREPLACE);
}

int RenameOver(const fs::path& from, const fs::path& to) { return Rename(from, to, 0); }

void RemoveStaleWorkingCopies(const fs::path& file) {
  // A bare name such as "book.json" has no parent path, and opendir fails on an empty string, so
  // the current folder is named outright.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string file_name = file.filename().string();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string unnumbered = file_name + std::string(kPartMark);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    bool stale = name == unnumbered;
    if (!stale) {
      const pid_t pid = PidOfWorkingCopy(name, file_name);
      // Signal 0 sends nothing and only checks that the process exists. ESRCH alone proves it is
      // gone; EPERM means it runs under another user, so its copy stays. This process's own copy
      // stays as well, since its id is in use.
      stale = pid != 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
    }
    // Removing relative to the open folder keeps to the folder being listed, even if its path is
    // renamed meanwhile.
    if (stale) ::unlinkat(::dirfd(dir), std::string(name).c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace orvell
