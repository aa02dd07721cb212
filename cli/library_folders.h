// The source folder as the listing takes it: absolute, one trailing
// separator, and the path of its pim.mdb (found ignoring letter case).
#pragma once

#include <ostream>
#include <string>

namespace orvell::app {

struct CliSource {
  std::u16string dir;       // absolute, ends in "/"
  std::u16string database;  // dir + "pim.mdb" (as spelled on disk)
};

// False, with a message on `err`, when the folder or its pim.mdb is missing
// (naming the library meant where one is plain to see: CheckSourceFolder).
bool ResolveSource(const std::u16string& source, std::ostream& err, CliSource& out);

// False, with a message on `err` that names the folder meant, when `target`
// (absolute, ending in "/") is no target library for `source_dir`
// (CheckTargetFolder).
bool CheckTarget(const std::u16string& source_dir, const std::u16string& target, std::ostream& err);

// "orvell-convert: " + message, on its own line.
void PrintError(std::ostream& err, const std::string& message);

}  // namespace orvell::app
