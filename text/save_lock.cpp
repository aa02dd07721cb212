#include "text/save_lock.h"

namespace orvell::text {

void TSaveLock::lock() {
  if (HeldByThisThread()) {
    ++depth_;
    return;
  }
  all_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  depth_ = 1;
}

bool TSaveLock::try_lock() {
  if (HeldByThisThread()) {
    ++depth_;
    return true;
  }
  if (!all_.try_lock()) return false;
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

void TSaveLock::unlock() {
  if (--depth_ > 0) return;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  all_.unlock();
}

// Only the owner stores its own id, so another thread never reads its own
// id here by mistake.
bool TSaveLock::HeldByThisThread() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

TFileSaveHold::TFileSaveHold(TSaveLock& lock, const std::string& path) : lock_(lock), path_(path) {
  if (!lock.HeldByThisThread()) shared_ = std::shared_lock<std::shared_mutex>(lock.all_);
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> files(lock.files_mutex_);
  lock.file_released_.wait(files, [&] {
    auto it = lock.files_.find(path_);
    return it == lock.files_.end() || it->second.owner == me;
  });
  TSaveLock::FileHolder& holder = lock.files_[path_];
  holder.owner = me;
  ++holder.depth;
}

TFileSaveHold::~TFileSaveHold() {
  {
    std::lock_guard<std::mutex> files(lock_.files_mutex_);
    auto it = lock_.files_.find(path_);
    if (--it->second.depth > 0) return;
    lock_.files_.erase(it);
  }
  lock_.file_released_.notify_all();
}

}  // namespace orvell::text
