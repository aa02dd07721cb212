/*
 * Adds the `list` subcommand and prints the books of a source library, one per line. Parsing only
 * stores a closure in `run`; the listing happens when that closure is called, so `io` has to
 * outlive it.
 */
#include <CLI/CLI.hpp>
#include <memory>

#include "base/unicode.h"
#include "cli/commands.h"
#include "cli/i18n.h"
#include "cli/library_folders.h"
#include "import/import_run.h"
#include "source/source_library.h"

namespace orvell::app {

int ListCommand(const std::u16string& source, CliStreams& io) {
  CliSource src;
  if (!ResolveSource(source, io.err, src)) return kExitUsage;
  SourceLibrary library;
  std::string error;
  // Each book is printed as it is reported, so a listing that fails midway may already have put
  // lines on standard output.
  bool complete = ListBooks(
      library, src.database,
      [&](const std::u16string& id, const std::u16string& name) {
        io.out << ToUtf8(ItemText(BookEntry{name, id, true})) << '\n';
      },
      &error);
  io.out.flush();
  if (!complete) {
    PrintError(io.err, std::string(Tr("the listing failed: ")) + error);
    // A database that cannot be opened is a source that cannot be used.
    return library.connected() ? kExitFailed : kExitUsage;
  }
  return kExitOk;
}

void AddListCommand(CLI::App& app, CliStreams& io, CliRun& run) {
  // Shared ownership keeps the string alive after this function returns: the parser fills it later
  // and the closure reads it after that.
  auto source = std::make_shared<std::string>();
  CLI::App* list = app.add_subcommand("list", "Print every book of SOURCE as NovelName||NovelID");
  list->add_option("SOURCE", *source, "the source reader's folder (holds pim.mdb)")->required();
  list->callback(
      [source, &io, &run] { run = [source, &io] { return ListCommand(FromUtf8(*source), io); }; });
}

}  // namespace orvell::app
