// The locks that saving a text file takes (SaveTextFile, text_file.h).
//
// A save holds two locks while it writes: the lock of its own file, so that
// two saves of one file (two appends, an append and a rewrite) never
// interleave, and a shared hold on one process-wide lock, which a caller may
// take whole to keep the saves of every other thread out while it saves
// several pieces as one. Saves of different files therefore go ahead at the
// same time on several threads; saves of one file wait for each other.
//
// Order: a thread that takes the process-wide lock whole takes it before any
// file's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace orvell::text {

class TSaveLock {
 public:
  TSaveLock() = default;
  TSaveLock(const TSaveLock&) = delete;
  TSaveLock& operator=(const TSaveLock&) = delete;

  // The lock taken whole: waits until no other thread saves, then keeps the
  // saves of other threads waiting until the matching unlock. The holder's
  // own saves go ahead. Recursive; usable with std::unique_lock and
  // std::lock_guard.
  void lock();
  bool try_lock();
  void unlock();
  // True when the calling thread holds the lock whole.
  bool HeldByThisThread() const;

 private:
  friend class TFileSaveHold;
  struct FileHolder {
    std::thread::id owner;
    int depth = 0;
  };

  std::shared_mutex all_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // the owner's count of lock calls

  std::mutex files_mutex_;  // guards files_
  std::condition_variable file_released_;
  std::unordered_map<std::string, FileHolder> files_;  // by file path
};

// One save's hold on one file (`path`: absolute and normalised, so that one
// file has one key) for as long as it lives: a shared hold on `lock` (none
// when this thread holds it whole) and that file's own lock, which is
// recursive for the thread that holds it.
class TFileSaveHold {
 public:
  TFileSaveHold(TSaveLock& lock, const std::string& path);
  ~TFileSaveHold();
  TFileSaveHold(const TFileSaveHold&) = delete;
  TFileSaveHold& operator=(const TFileSaveHold&) = delete;

 private:
  TSaveLock& lock_;
  std::string path_;
  std::shared_lock<std::shared_mutex> shared_;
};

}  // namespace orvell::text
