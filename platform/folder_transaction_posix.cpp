#include "platform/folder_transaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/file_io.h"
#include "platform/internal.h"

namespace orvell {
namespace fs = std::filesystem;
using platform_internal::RetryOnInterrupt;

namespace {

constexpr std::string_view kStagedPrefix = ".part-";

// Numbers the staged names of this process.
std::atomic<unsigned> g_next_staged{0};

int OpenAtRetrying(int folder, const char* name, int flags, mode_t mode = 0) {
  return RetryOnInterrupt([&] { return ::openat(folder, name, flags, mode); });
}

// True when the regular file `name` of `folder` holds exactly `bytes` (its
// size already known to match).
bool HoldsBytes(int folder, const char* name, std::string_view bytes) {
  const int fd = OpenAtRetrying(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  thread_local std::string buffer;
  if (buffer.size() < bytes.size() + 1) buffer.resize(bytes.size() + 1);
  std::size_t have = 0;
  bool ok = true;
  // One byte more than expected: a file that grew meanwhile differs.
  while (have < bytes.size() + 1) {
    const ssize_t n = RetryOnInterrupt([&] {
      return ::pread(fd, buffer.data() + have, bytes.size() + 1 - have, static_cast<off_t>(have));
    });
    if (n < 0) ok = false;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok && have == bytes.size() && std::memcmp(buffer.data(), bytes.data(), have) == 0;
}

// Writes `bytes` to the new file `name` of `folder` with the permission
// bits `mode` (0: 0666 less the umask). 0, or the errno of the failed step;
// a file that was created and could not be written whole is removed.
int WriteNewFile(int folder, const std::string& name, std::string_view bytes, unsigned mode,
                 const fs::path& shown, bool& created) {
  created = false;
  const int fd = OpenAtRetrying(folder, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  created = true;
  int error = 0;
  if (mode != 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0) error = InjectedFault(FileFaultStep::Write, shown);
  if (error == 0) error = WriteFully(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlinkat(folder, name.c_str(), 0);
    created = false;
  }
  return error;
}

int Exchange(int folder, const std::string& a, const std::string& b) {
  return ::renameat2(folder, a.c_str(), folder, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// The process id in a staged name (".part-<pid>-<n>"), or 0 for any other name.
pid_t PidOfStagedName(std::string_view name) {
  if (!name.starts_with(kStagedPrefix)) return 0;
  name.remove_prefix(kStagedPrefix.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return 0;
  const std::string_view number(end + 1, name.data() + name.size() - (end + 1));
  unsigned n = 0;
  const auto [last, ec2] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (ec2 != std::errc() || number.empty() || last != number.data() + number.size()) return 0;
  return pid;
}

}  // namespace

FolderTransaction::FolderTransaction(const fs::path& folder_in)
    // A trailing "/" would make the system follow a link as the last name.
    : path_(folder_in.has_filename() ? folder_in : folder_in.parent_path()) {
  const fs::path& folder = path_;
  fd_ = OpenAtRetrying(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ >= 0) return;
  const int error = errno;
  struct stat info;
  if ((error == ELOOP || error == ENOTDIR) && ::lstat(folder.c_str(), &info) == 0 &&
      S_ISLNK(info.st_mode)) {
    throw FileError(FileErrorText("Cannot open folder", folder, kFolderIsLinkReason), ELOOP);
  }
  throw FileError("Cannot open folder", folder, error);
}

FolderTransaction::~FolderTransaction() {
  if (!over_) Rollback();
  if (fd_ >= 0) ::close(fd_);
}

FolderTransaction::Written FolderTransaction::Write(std::string_view name_view,
                                                    std::string_view bytes) {
  const std::string name(name_view);
  const fs::path shown = path_ / name;
  struct stat info;
  if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) throw FileError("Cannot create file", shown, errno);
    bool created = false;
    const int error = WriteNewFile(fd_, name, bytes, 0, shown, created);
    if (error != 0)
      throw FileError(created ? "Cannot write file" : "Cannot create file", shown, error);
    created_.push_back(name);
    return Written::Created;
  }
  if (S_ISDIR(info.st_mode)) throw FileError("Cannot create file", shown, EISDIR);
  const bool regular = S_ISREG(info.st_mode);
  if (regular && static_cast<std::size_t>(info.st_size) == bytes.size() &&
      HoldsBytes(fd_, name.c_str(), bytes)) {
    return Written::Unchanged;
  }
  Staged staged{name, std::string(kStagedPrefix) + std::to_string(::getpid()) + "-" +
                          std::to_string(g_next_staged.fetch_add(1))};
  // The new file keeps the permission bits of the one it replaces.
  bool created = false;
  const int error =
      WriteNewFile(fd_, staged.staged, bytes, regular ? (info.st_mode & 07777) : 0, shown, created);
  if (error != 0) throw FileError("Cannot write file", shown, error);
  staged_.push_back(std::move(staged));
  return Written::Staged;
}

void FolderTransaction::Install() {
  for (Staged& file : staged_) {
    if (file.installed) continue;
    int error = InjectedFault(FileFaultStep::Rename, path_ / file.name);
    if (error == 0) error = Exchange(fd_, file.staged, file.name);
    if (error == 0) {
      file.installed = file.exchanged = true;
      continue;
    }
    // No exchange on this file system, or the name went meanwhile: a plain
    // rename still never writes through a link.
    if (error == EINVAL || error == ENOSYS || error == ENOENT) {
      error = ::renameat(fd_, file.staged.c_str(), fd_, file.name.c_str()) == 0 ? 0 : errno;
    }
    if (error == 0) {
      file.installed = true;
      continue;
    }
    for (Staged& done : staged_) {
      if (done.exchanged && Exchange(fd_, done.staged, done.name) == 0) {
        done.installed = done.exchanged = false;
      }
    }
    throw FileError("Cannot rename file", path_ / file.name, error);
  }
}

void FolderTransaction::Finish() {
  for (const Staged& file : staged_) {
    if (file.exchanged || !file.installed) ::unlinkat(fd_, file.staged.c_str(), 0);
  }
  staged_.clear();
  created_.clear();
  over_ = true;
}

void FolderTransaction::Rollback() {
  for (const Staged& file : staged_) {
    if (file.installed && !file.exchanged) continue;  // renamed for good
    if (file.exchanged) Exchange(fd_, file.staged, file.name);
    ::unlinkat(fd_, file.staged.c_str(), 0);
  }
  for (const std::string& name : created_) ::unlinkat(fd_, name.c_str(), 0);
  staged_.clear();
  created_.clear();
  over_ = true;
}

void RemoveStaleStagedFiles(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = PidOfStagedName(entry->d_name);
    if (pid != 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace orvell
