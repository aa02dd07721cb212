/*
 * Prints the books of a source library as they are listed, one line each, and turns a broken-off
 * listing into a failure status.
 */
#include "app/cli_commands.h"
#include "app/cli_source.h"
#include "app/import_run.h"
#include "app/source_library.h"
#include "base/unicode.h"

namespace orvell::app {

int ListCommand(const std::u16string& source, CliStreams& io) {
  CliSource src;
  if (!ResolveSource(source, io.err, src)) return kExitUsage;
  SourceLibrary library;
  std::string error;
  bool complete = ListBooks(
      library, src.database,
      [&](const std::u16string& id, const std::u16string& name) {
        io.out << ToUtf8(ItemText(BookEntry{name, id, true})) << '\n';
      },
      &error);
  // Flushed before the error is written, so the listed books come first on a shared terminal.
  io.out.flush();
  if (!complete) {
    PrintError(io.err, "the listing failed: " + error);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace orvell::app
