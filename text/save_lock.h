// The lock that saving a text file takes (SaveTextFile, text_file.h).
//
// A save holds the lock of its own file while it writes, so that two saves
// of one file (two appends, an append and a rewrite) never interleave. Saves
// of different files therefore go ahead at the same time on several threads;
// saves of one file wait for each other.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace orvell::text {

class SaveLock {
 public:
  SaveLock() = default;
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

  // True when no save holds a file. For checks that every path of a save
  // gives its hold up.
  bool Idle() EXCLUDES(files_mutex_);

 private:
  friend class FileSaveHold;
  // A file being saved, with the thread that holds it. A slot whose depth
  // is 0 is free; its path keeps its room for the next file, so a save
  // costs no allocation. Only as many files are held at once as threads
  // save, so a search of the slots is short.
  struct FileHolder {
    std::string path;
    std::thread::id owner;
    int depth = 0;  // the owner's holds
  };
  // Waits until no other thread holds the file, then holds it once more;
  // returns its slot.
  size_t HoldFile(const std::string& path) EXCLUDES(files_mutex_);
  // Gives up one hold of the file in `slot`; the last one lets the file go.
  void ReleaseFile(size_t slot) EXCLUDES(files_mutex_);
  // The slot holding `path`, or files_.size().
  size_t SlotOf(const std::string& path) const REQUIRES(files_mutex_);

  Mutex files_mutex_;
  CondVar file_released_;
  std::vector<FileHolder> files_ GUARDED_BY(files_mutex_);
};

// One save's hold on one file (`path`: absolute and normalised, so that one
// file has one key) for as long as it lives. It is recursive for the thread
// that holds it.
class FileSaveHold {
 public:
  FileSaveHold(SaveLock& lock, const std::string& path);
  ~FileSaveHold();
  FileSaveHold(const FileSaveHold&) = delete;
  FileSaveHold& operator=(const FileSaveHold&) = delete;

 private:
  SaveLock& lock_;
  size_t slot_;
};

}  // namespace orvell::text
