// The parts of file_io.h that every system's form shares: the file error
// text and the hooks the tests watch and fault the flushes and renames with.
#include "platform/file_io.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "base/unicode.h"
#include "platform/internal.h"

namespace orvell {
namespace fs = std::filesystem;

namespace {

std::mutex g_watcher_mutex;
FileSyncWatcher g_watcher;
// Lets InjectedFault return without taking the mutex while no injector is installed, which is the
// normal case outside tests.
std::atomic<bool> g_injecting{false};
FileFaultInjector g_injector;  // guarded by g_watcher_mutex

}  // namespace

namespace platform_internal {

// Copies the watcher under the lock and calls the copy after unlocking, so a watcher that itself
// installs or removes a hook does not deadlock on the mutex.
void TellFileSync(FileSyncStep step, const fs::path& path) {
  FileSyncWatcher watcher;
  {
    std::lock_guard<std::mutex> lock(g_watcher_mutex);
    if (!g_watcher) return;
    watcher = g_watcher;
  }
  watcher(step, path);
}

}  // namespace platform_internal

std::string FileErrorText(std::string_view what, const fs::path& file, std::string_view reason) {
  return std::string(what) + " \"" + file.string() + "\". " + std::string(reason);
}

std::string FileErrorText(std::string_view what, const fs::path& file, int error) {
  return FileErrorText(what, file, std::strerror(error));
}

FileError::FileError(std::string_view what, const fs::path& file, int error)
    : std::runtime_error(FileErrorText(what, file, error)), error_(error) {}

FileError::FileError(const std::string& message, int error)
    : std::runtime_error(message), error_(error) {}

void SetFileSyncWatcher(FileSyncWatcher watcher) {
  std::lock_guard<std::mutex> lock(g_watcher_mutex);
  g_watcher = std::move(watcher);
}

void SetFileFaultInjector(FileFaultInjector injector) {
  std::lock_guard<std::mutex> lock(g_watcher_mutex);
  // The flag is taken before the move below, because a moved-from std::function has no specified
  // content.
  g_injecting = static_cast<bool>(injector);
  g_injector = std::move(injector);
}

int InjectedFault(FileFaultStep step, const fs::path& path) {
  if (!g_injecting.load(std::memory_order_relaxed)) return 0;
  FileFaultInjector injector;
  {
    std::lock_guard<std::mutex> lock(g_watcher_mutex);
    injector = g_injector;
  }
  // The injector may have been removed between the flag check and the lock; the copy is then empty
  // and the step runs as if no fault was set.
  return injector ? injector(step, path) : 0;
}

void ForceDir(const std::u16string& path, bool is_file) {
  if (path.empty()) throw CreateFolderError("Unable to create directory");
  std::error_code ec;
  fs::path abs = fs::absolute(PathFromText(path), ec);
  if (ec) return;
  std::u16string full = TextFromPath(abs);
  if (is_file) {
    size_t slash = full.rfind(u'/');
    if (slash == std::u16string::npos) return;
    // The slash is kept, so "/book/a.txt" becomes "/book/" and a file directly under the root
    // leaves "/" rather than an empty path.
    full.resize(slash + 1);
  }
  fs::path dir = PathFromText(full);
  // An existing folder, also one reached through a link, ends the work here.
  if (fs::is_directory(dir, ec)) return;
  fs::create_directories(dir, ec);  // a failure shows when the caller writes
}

}  // namespace orvell
