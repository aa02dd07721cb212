// A scratch folder for tests: created empty under the system's temporary
// folder, removed with everything in it when the object goes away.
//
// The name holds the process id and a counter, so tests running in parallel
// processes (ctest -j) and several folders within one test never meet. A
// folder left behind by a crashed run of the same process id is emptied
// first. Removal gives back the owner's permissions a test took away, and
// never throws. Test code only; nothing in the libraries uses it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvell {

class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix = "orvell-test") {
    static int counter = 0;
    path_ =
        std::filesystem::temp_directory_path() /
        (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvell
