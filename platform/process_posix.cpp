/*
 * Asks /proc and the C environment directly, keeping no state.
 */
#include "platform/process.h"

#include <cstdlib>
#include <system_error>

namespace orvell {

std::filesystem::path ProgramPath() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return program;
}

// Overwrite 0 makes setenv keep an existing value, even an empty one.
void SetEnvironmentIfUnset(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 0);
}

}  // namespace orvell
