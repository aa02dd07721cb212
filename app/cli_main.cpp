#include <CLI/CLI.hpp>
#include <string>

#include "app/cli_commands.h"
#include "app/cli_i18n.h"
#include "app/cli_usage.h"
#include "orvell_version.h"
#include "text/code_page.h"

namespace orvell::app {
namespace {

// CLI11's own words in the help, in the user's language.
void TranslateHelp(CLI::App& app) {
  auto formatter = app.get_formatter();
  formatter->label("Usage", Tr("Usage"));
  formatter->label("OPTIONS", Tr("OPTIONS"));
  formatter->label("SUBCOMMAND", Tr("SUBCOMMAND"));
  formatter->label("REQUIRED", Tr("REQUIRED"));
  formatter->label("Positionals", Tr("Positionals"));
}

// The help texts of `app` and every command under it, in the user's
// language: each command's and option's description (written in English
// where the command is added; xgettext finds them as the description
// arguments of add_subcommand, add_option and add_flag) and the group
// headings.
void TranslateTexts(CLI::App& app) {
  app.description(Tr(app.get_description().c_str()));
  if (!app.get_footer().empty()) app.footer(Tr(app.get_footer().c_str()));
  for (CLI::Option* option : app.get_options()) {
    if (!option->get_description().empty())
      option->description(Tr(option->get_description().c_str()));
    option->group(option->get_positional() && !option->nonpositional() ? Tr("Positionals")
                                                                       : Tr("Options"));
  }
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    sub->group(Tr("Subcommands"));
    TranslateTexts(*sub);
  }
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, CliStreams& io, const CliRun& window) {
  CLI::App app{
      Tr("orvell-convert: imports the books of a source-reader library (pim.mdb and "
         "chm/) into the\n"
         "target reader's offline library (book/<id>/ with book.json, chapter texts, "
         "cover, pictures).\n"
         "Without a command it opens the window.")};
  app.name("orvell-convert");
  TranslateHelp(app);
  app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
  app.set_version_flag("--version", std::string("orvell-convert ") + kOrvellVersion,
                       Tr("Print the program's version and exit"));
  app.require_subcommand(window ? 0 : 1, 1);
  app.fallthrough();
  int code_page = DefaultCodePage(CodePageLocale());
  app.add_option("--codepage", code_page,
                 Tr("ANSI code page of the downloaded pages: 936 (GBK) or 950 (Big5); by "
                    "default 950 under a zh_TW, zh_HK or zh_MO locale, 936 under any other"))
      ->type_name("N")
      ->check(NumberIn(1, 2147483647));

  CliRun run;
  AddListCommand(app, io, run);
  AddConvertCommand(app, io, run);
  AddInspectCommand(app, io, run);
  TranslateTexts(app);

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (std::optional<UsageError> usage = CheckWords(app, args)) {
    io.err << "orvell-convert: " << usage->message << '\n' << TryHelp(usage->command) << '\n';
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      int status = app.exit(e, io.out, io.err);
      return status == 0 ? kExitOk : kExitUsage;
    }
    // The command the error is about: the last one named on the line, unless
    // it is about one of the program's own options.
    std::string command;
    for (const CLI::App* sub : app.get_subcommands()) command = sub->get_name();
    const std::string what = e.what();
    if (what.starts_with("--") &&
        app.get_option_no_throw(what.substr(0, what.find(':'))) != nullptr)
      command.clear();
    io.err << "orvell-convert: " << UsageMessage(e) << '\n' << TryHelp(command) << '\n';
    return kExitUsage;
  }
  try {
    text::SetAnsiCodePage(code_page);
  } catch (const std::exception& e) {
    io.err << "orvell-convert: --codepage " << code_page << ": " << e.what() << '\n';
    return kExitUsage;
  }
  if (!run) return window();
  return run();
}

}  // namespace orvell::app
