#include <CLI/CLI.hpp>

#include "app/cli_commands.h"
#include "text/code_page.h"

namespace orvell::app {

int RunCommandLine(int argc, const char* const* argv, CliStreams& io) {
  CLI::App app{
      "orvell-convert: imports the books of a source-reader library (pim.mdb and chm/) into the\n"
      "target reader's offline library (book/<id>/ with book.json, chapter texts, cover, "
      "pictures).\n"
      "Without arguments it opens the window."};
  app.name("orvell-convert");
  app.set_version_flag("--version", "orvell-convert 0.1.0");
  app.require_subcommand(1, 1);
  app.fallthrough();
  int code_page = 936;
  app.add_option("--codepage", code_page, "ANSI code page of the downloaded pages")
      ->capture_default_str();

  CliRun run;
  AddListCommand(app, io, run);
  AddConvertCommand(app, io, run);
  AddInspectCommand(app, io, run);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e, io.out, io.err);
    return status == 0 ? kExitOk : kExitUsage;
  }
  try {
    text::SetAnsiCodePage(code_page);
  } catch (const std::exception& e) {
    io.err << "orvell-convert: --codepage " << code_page << ": " << e.what() << '\n';
    return kExitUsage;
  }
  return run();
}

}  // namespace orvell::app
