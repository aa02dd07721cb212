// The running program: where its executable lies, and its environment.
#pragma once

#include <filesystem>
#include <string>

namespace orvell {

// The path of the program's own executable, links resolved; empty when the
// system does not tell.
std::filesystem::path ProgramPath();

// Sets the environment variable `name` to `value` unless it is set already.
void SetEnvironmentIfUnset(const char* name, const std::string& value);

}  // namespace orvell
