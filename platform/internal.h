// For the platform layer's own files only: no file outside platform/
// includes this header (test include_layers).
#pragma once

#include <cerrno>
#include <filesystem>

#include "platform/file_io.h"

namespace orvell::platform_internal {

// Calls `call` again for as long as it fails with EINTR: a signal arrived
// before the call did anything. Returns the result of the last call, with
// errno as that call left it. For the system calls that return -1 on
// failure (open, read, write, fdatasync, flock, ...); every call of the
// platform layer that is retried after EINTR goes through here.
template <typename Call>
auto RetryOnInterrupt(Call&& call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Tells the watcher of SetFileSyncWatcher that `step` succeeded.
void TellFileSync(FileSyncStep step, const std::filesystem::path& path);

}  // namespace orvell::platform_internal
