// The lock that saving a text file takes (SaveTextFile, text_file.h).
//
// A save holds the lock of its own file while it writes, so that two saves
// of one file (two appends, an append and a rewrite) never interleave. Saves
// of different files therefore go ahead at the same time on several threads;
// saves of one file wait for each other.
#pragma once

#include <string>
#include <thread>
#include <unordered_map>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace orvell::text {

class TSaveLock {
 public:
  TSaveLock() = default;
  TSaveLock(const TSaveLock&) = delete;
  TSaveLock& operator=(const TSaveLock&) = delete;

  // True when no save holds a file. For checks that every path of a save
  // gives its hold up.
  bool Idle() EXCLUDES(files_mutex_);

 private:
  friend class TFileSaveHold;
  struct FileHolder {
    std::thread::id owner;
    int depth = 0;  // the owner's holds
  };

  // Waits until no other thread holds the file, then holds it once more.
  void HoldFile(const std::string& path) EXCLUDES(files_mutex_);
  // Gives up one hold; the last one lets the file go.
  void ReleaseFile(const std::string& path) EXCLUDES(files_mutex_);

  Mutex files_mutex_;
  CondVar file_released_;
  // The files being saved, by path, each with the thread that holds it.
  std::unordered_map<std::string, FileHolder> files_ GUARDED_BY(files_mutex_);
};

// One save's hold on one file (`path`: absolute and normalised, so that one
// file has one key) for as long as it lives. It is recursive for the thread
// that holds it.
class TFileSaveHold {
 public:
  TFileSaveHold(TSaveLock& lock, const std::string& path);
  ~TFileSaveHold();
  TFileSaveHold(const TFileSaveHold&) = delete;
  TFileSaveHold& operator=(const TFileSaveHold&) = delete;

 private:
  TSaveLock& lock_;
  std::string path_;
};

}  // namespace orvell::text
