// The target library's book/ folder, made ready and held for one import.
//
// Only one import may write a target library at a time: the import holds an
// exclusive lock (FolderLock) on the book/ folder itself for its whole run. That adds no
// file to the target reader's library, and the system lets the lock go when
// the process ends, however it ends. A second import into the same target
// (from the window or the command line, in this process or another) is
// refused before it writes anything.
#pragma once

#include <filesystem>
#include <string>

#include "platform/folder_lock.h"

namespace orvell::app {

// The refusal when another import holds the target library; the book/
// folder follows.
inline constexpr char16_t kTargetBusyMessage[] = u"另一个导入正在写入这个书库，请等它结束后再试：";

class TargetLibrary {
 public:
  TargetLibrary() = default;
  TargetLibrary(const TargetLibrary&) = delete;
  TargetLibrary& operator=(const TargetLibrary&) = delete;

  // Makes target_dir + "book/" (with missing parents), checks that books can
  // be written into it and takes the lock. `target_dir` must be absolute
  // and end in "/". Returns the empty text, or why the library cannot be
  // written: a relative or empty target_dir, "Cannot create folder" or
  // "Cannot write to folder" with the path and the system's reason (a file
  // in the way, a read-only place, no rights), or kTargetBusyMessage with
  // the path.
  std::u16string Open(const std::u16string& target_dir);

 private:
  FolderLock lock_;  // on the book/ folder
};

}  // namespace orvell::app
