/*
 * Checks a command's source folder step by step, prints the first failed check to the error
 * stream, and fills the result only after the last one passed.
 */
#include "app/cli_source.h"

#include <filesystem>
#include <system_error>

#include "app/cli_i18n.h"
#include "app/source_paths.h"
#include "base/unicode.h"

namespace orvell::app {
namespace fs = std::filesystem;

void PrintError(std::ostream& err, const std::string& message) {
  err << "orvell-convert: " << message << '\n';
}

bool ResolveSource(const std::u16string& source, std::ostream& err, CliSource& out) {
  // The error_code overloads keep the file checks from throwing; a path that cannot be examined
  // counts as not found.
  std::error_code ec;
  fs::path folder = PathFromText(source);
  if (source.empty() || !fs::exists(folder, ec)) {
    PrintError(err, std::string(Tr("source folder not found: ")) + ToUtf8(source));
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    PrintError(err, std::string(Tr("the source is not a folder: ")) + ToUtf8(source));
    return false;
  }
  const std::u16string dir = AbsoluteFolder(source);
  fs::path database = FindIgnoringCase(PathFromText(dir), u"pim.mdb");
  // This also turns away a folder that happens to be named pim.mdb.
  if (!fs::is_regular_file(database, ec)) {
    PrintError(err, Fill(Tr("no database file pim.mdb in {0}"), {ToUtf8(dir)}));
    return false;
  }
  out.dir = dir;
  out.database = TextFromPath(database);
  return true;
}

}  // namespace orvell::app
