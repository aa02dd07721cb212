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

namespace orvell {

// One file opened with O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kept
// open only when fstat on the descriptor shows a regular file. Closes the
// descriptor when destroyed. Movable, not copyable.
//
// Opening costs one open and one fstat; ReadAll then needs one read for a
// file whose size has not changed since the open.
class RegularFile {
 public:
  enum class State {
    Open,        // a regular file, ready to read
    Missing,     // no such file (a missing name, or a folder of the path is missing)
    NotRegular,  // a folder, FIFO, socket or device
    Link,        // opened with Links::Refuse and the name is a symbolic link
    Failed,      // cannot be opened (no permission, too many links, ...)
  };
  // Whether a symbolic link as the last part of the name is followed.
  // Refuse opens with O_NOFOLLOW: a caller that knows the folder of the
  // name to be safe learns from the one open whether the name itself is a
  // link it must resolve first (State::Link), without a stat beforehand.
  enum class Links { Follow, Refuse };
  // When the kind of the file is taken from its descriptor. AtOpen: fstat
  // right after the open. AtRead: the first ReadAll reads with pread from
  // the start, which a FIFO, a terminal or a folder refuses, and asks fstat
  // only when that read fails, gives nothing or fills the buffer (a device);
  // a file found not regular then turns NotRegular with nothing read. A
  // page read whole by one pread so costs one system call less.
  enum class Check { AtOpen, AtRead };

  explicit RegularFile(const std::filesystem::path& path, Links links = Links::Follow);
  // The file `name` of the folder open as `folder` (a descriptor, O_PATH
  // will do), so that only the name itself is looked up; `path` is the name
  // the file is known by (path() gives it).
  RegularFile(int folder, const std::filesystem::path& name, std::filesystem::path path,
              Links links, Check check = Check::AtOpen);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;

  State state() const { return state_; }
  bool IsOpen() const { return state_ == State::Open; }
  // Missing and NotRegular alike: the callers take both as no file at all.
  bool CountsAsMissing() const { return state_ == State::Missing || state_ == State::NotRegular; }
  // The errno of a Missing or Failed open, or of a failed ReadAll; else 0.
  int error() const { return error_; }
  int fd() const { return fd_; }
  // The permission bits of an open file (st_mode & 07777). These three are
  // known for a file checked AtRead only when ReadAll had to ask fstat.
  unsigned mode() const { return mode_; }
  // Which file it is (st_dev, st_ino of the open): two opens of one name
  // that give the same pair opened the same file.
  unsigned long long device() const { return device_; }
  unsigned long long inode() const { return inode_; }
  // The name it was opened under.
  const std::filesystem::path& path() const { return path_; }

  // Reads the whole file from where the descriptor stands (its start after
  // opening) into `bytes`. The buffer is sized from the fstat of the open,
  // one byte more, so that a file of that size is read in one call: fewer
  // bytes than asked for mean its end. A file that has grown since is read
  // on to its real end. False, with error() set, when a read fails. A file
  // checked AtRead is read from its start in a buffer of at least 64 KiB
  // (only a longer file needs its size), and may turn out NotRegular here:
  // true then, with `bytes` empty and the descriptor closed.
  bool ReadAll(std::string& bytes);
  // ReadAll into a buffer a caller keeps from file to file: the file's
  // bytes are its first `length`; it only grows (what lies past them is
  // left as it is), so a kept buffer costs no clearing.
  bool ReadInto(std::string& buffer, std::size_t& length);

 private:
  void Open(int folder, const char* name, Links links, Check check);
  void Close();
  // Takes the kind, size and identity of the open descriptor; false, with
  // the state set and the descriptor closed, when it is no regular file or
  // fstat fails.
  bool TakeKind();
  bool ReadUnchecked(std::string& buffer, std::size_t& length);

  std::filesystem::path path_;
  int fd_ = -1;
  State state_ = State::Failed;
  int error_ = 0;
  long long size_ = 0;    // st_size at the open
  bool checked_ = false;  // the kind was taken from the descriptor
  unsigned mode_ = 0;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
};

// A folder held open so that its files are opened by their own name in it
// (RegularFile's constructor with a folder), the folder's path never looked
// up again: O_PATH, it is neither read nor written through this. Closed
// when destroyed; fd() is -1 when the folder could not be opened. Movable,
// not copyable.
class HeldFolder {
 public:
  HeldFolder() = default;
  explicit HeldFolder(const std::filesystem::path& folder);
  ~HeldFolder();
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace orvell
