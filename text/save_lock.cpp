#include "text/save_lock.h"

namespace orvell::text {

bool TSaveLock::Idle() {
  MutexLock lock(&files_mutex_);
  return files_.empty();
}

void TSaveLock::HoldFile(const std::string& path) {
  const std::thread::id me = std::this_thread::get_id();
  MutexLock lock(&files_mutex_);
  for (;;) {
    auto it = files_.find(path);
    if (it == files_.end() || it->second.owner == me) break;
    file_released_.Wait(files_mutex_);
  }
  FileHolder& holder = files_[path];
  holder.owner = me;
  ++holder.depth;
}

void TSaveLock::ReleaseFile(const std::string& path) {
  {
    MutexLock lock(&files_mutex_);
    auto it = files_.find(path);
    if (--it->second.depth > 0) return;
    files_.erase(it);
  }
  file_released_.SignalAll();
}

TFileSaveHold::TFileSaveHold(TSaveLock& lock, const std::string& path) : lock_(lock), path_(path) {
  lock_.HoldFile(path_);
}

TFileSaveHold::~TFileSaveHold() { lock_.ReleaseFile(path_); }

}  // namespace orvell::text
