// Compiled by the test thread_safety_finds_faults, which passes only when
// the compiler refuses this file: each function below breaks a contract.
#include "base/mutex.h"
#include "base/thread_annotations.h"

class Counter {
 public:
  // Writes a guarded field without its lock.
  void AddUnlocked() { ++count_; }
  // Calls a function that needs the lock without holding it.
  void AddWithoutLock() { AddLocked(); }
  // Waits on the condition variable without holding its mutex.
  void WaitUnlocked() { changed_.Wait(mutex_); }

 private:
  void AddLocked() REQUIRES(mutex_) { ++count_; }

  orvell::Mutex mutex_;
  orvell::CondVar changed_;
  int count_ GUARDED_BY(mutex_) = 0;
};

int main() {
  Counter counter;
  counter.AddUnlocked();
  counter.AddWithoutLock();
  return 0;
}
