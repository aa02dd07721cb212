/*
 * Tracks held files in slots under one mutex, locked only while the table is read or changed;
 * FileSaveHold's constructor raises a slot's depth and its destructor lowers it.
 */
#include "text/save_lock.h"

namespace orvell::text {

bool SaveLock::Idle() {
  MutexLock lock(&files_mutex_);
  for (const FileHolder& holder : files_) {
    if (holder.depth > 0) return false;
  }
  return true;
}

size_t SaveLock::SlotOf(const std::string& path) const {
  size_t slot = 0;
  while (slot < files_.size() && (files_[slot].depth == 0 || files_[slot].path != path)) ++slot;
  return slot;
}

size_t SaveLock::HoldFile(const std::string& path) {
  const std::thread::id me = std::this_thread::get_id();
  MutexLock lock(&files_mutex_);
  size_t slot;
  for (;;) {
    // Looked up afresh after each wait, since the slot let go may by then serve another file.
    slot = SlotOf(path);
    if (slot == files_.size() || files_[slot].owner == me) break;
    file_released_.Wait(files_mutex_);
  }
  if (slot == files_.size()) {
    slot = 0;
    while (slot < files_.size() && files_[slot].depth > 0) ++slot;
    // Slots are never erased, so an index already handed out stays valid when the table grows.
    if (slot == files_.size()) files_.emplace_back();
    files_[slot].path = path;
    files_[slot].owner = me;
  }
  ++files_[slot].depth;
  return slot;
}

void SaveLock::ReleaseFile(size_t slot) {
  {
    MutexLock lock(&files_mutex_);
    if (--files_[slot].depth > 0) return;
  }
  // Waiters for different files share this condition, so waking just one could wake the wrong one.
  file_released_.SignalAll();
}

FileSaveHold::FileSaveHold(SaveLock& lock, const std::string& path)
    : lock_(lock), slot_(lock.HoldFile(path)) {}

FileSaveHold::~FileSaveHold() { lock_.ReleaseFile(slot_); }

}  // namespace orvell::text
