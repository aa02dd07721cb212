// Compiled by the test thread_safety_passes_held_locks: every guarded field
// is touched with its lock held, so the analysis has nothing to say.
#include "base/mutex.h"
#include "base/thread_annotations.h"

class Counter {
 public:
  void Add() EXCLUDES(mutex_) {
    orvell::MutexLock lock(&mutex_);
    AddLocked();
    changed_.SignalAll();
  }
  int WaitForAny() EXCLUDES(mutex_) {
    orvell::MutexLock lock(&mutex_);
    while (count_ == 0) changed_.Wait(mutex_);
    return count_;
  }

 private:
  void AddLocked() REQUIRES(mutex_) { ++count_; }

  orvell::Mutex mutex_;
  orvell::CondVar changed_;
  int count_ GUARDED_BY(mutex_) = 0;
};

int main() {
  Counter counter;
  counter.Add();
  return counter.WaitForAny() == 1 ? 0 : 1;
}
