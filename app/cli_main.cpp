#include <CLI/CLI.hpp>

#include "app/cli_commands.h"
#include "base/unicode.h"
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

  std::string source, target, catalog;
  std::vector<std::string> books;
  CLI::App* list = app.add_subcommand("list", "Print every book of SOURCE as NovelName||NovelID");
  list->add_option("SOURCE", source, "the source reader's folder (holds pim.mdb)")->required();
  CLI::App* convert =
      app.add_subcommand("convert", "Convert the books of SOURCE into TARGET/book/");
  convert->add_option("SOURCE", source, "the source reader's folder (holds pim.mdb and chm/)")
      ->required();
  convert->add_option("TARGET", target, "the target reader's folder")->required();
  convert->add_option("--book", books, "convert only this NovelID (repeatable)")
      ->allow_extra_args(false);
  unsigned jobs = 0;
  convert
      ->add_option("--jobs,-j", jobs,
                   "convert N books at once (default: the number of cores; 1: one after "
                   "the other)")
      ->type_name("N")
      ->check(CLI::Range(1u, 256u));
  CLI::App* inspect = app.add_subcommand("inspect", "Print every entry of a book.json");
  inspect->add_option("CATALOG", catalog, "path of a book.json")->required();
  bool info_only = false;
  inspect->add_flag("--info", info_only, "print the book record \"info\" as key=value lines");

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
  if (list->parsed()) return ListCommand(FromUtf8(source), io);
  if (convert->parsed()) {
    std::vector<std::u16string> ids;
    for (const std::string& b : books) ids.push_back(FromUtf8(b));
    return ConvertCommand(FromUtf8(source), FromUtf8(target), ids, jobs, io);
  }
  return InspectCommand(FromUtf8(catalog), info_only, io);
}

}  // namespace orvell::app
