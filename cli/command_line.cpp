#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <string>

#include "cli/columns.h"
#include "cli/commands.h"
#include "cli/i18n.h"
#include "cli/library_folders.h"
#include "cli/output.h"
#include "cli/usage.h"
#include "orvell_version.h"
#include "text/code_page.h"

namespace orvell::app {
namespace {

// The help's lines are at most this wide, in every language.
constexpr std::size_t kHelpColumns = 80;
// Where the descriptions of the options and commands start.
constexpr std::size_t kNameColumns = 30;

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
// language and wrapped to kHelpColumns: each command's and option's
// description (written in English where the command is added; xgettext
// finds them as the description arguments of add_subcommand, add_option and
// add_flag, and as the argument of footer), the footers and the group
// headings. A command in no group (`help`) stays out of the list.
void TranslateTexts(CLI::App& app) {
  app.description(WrapTo(Tr(app.get_description().c_str()), kHelpColumns - 1));
  if (!app.get_footer().empty()) app.footer(WrapTo(Tr(app.get_footer().c_str()), kHelpColumns - 1));
  // A description starts after the name's column: CLI11 indents the lines
  // that follow a line break as far.
  const std::size_t room = kHelpColumns - 1 - kNameColumns;
  app.get_formatter()->column_width(kNameColumns);
  for (CLI::Option* option : app.get_options()) {
    if (!option->get_description().empty())
      option->description(WrapTo(Tr(option->get_description().c_str()), room));
    option->group(option->get_positional() && !option->nonpositional() ? Tr("Positionals")
                                                                       : Tr("Options"));
  }
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (!sub->get_group().empty()) sub->group(Tr("Subcommands"));
    TranslateTexts(*sub);
  }
}

// `help [COMMAND]`: the help of the program or of one command.
void AddHelpCommand(CLI::App& app, CliStreams& io, CliRun& run) {
  auto command = std::make_shared<std::string>();
  CLI::App* help = app.add_subcommand("help", "Print the help of the program or of COMMAND");
  help->group("");
  help->add_option("COMMAND", *command, "the command");
  help->callback([command, &app, &io, &run] {
    run = [command, &app, &io]() -> int {
      // Through the formatter: App::help would show the help of the command
      // on the line, `help` itself.
      if (command->empty()) {
        io.out << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
        return kExitOk;
      }
      for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == *command && !sub->get_group().empty()) {
          io.out << sub->get_formatter()->make_help(sub, app.get_name() + " " + *command,
                                                    CLI::AppFormatMode::Normal);
          return kExitOk;
        }
      }
      io.err << "orvell-convert: " << Fill(Tr("unknown command '{0}'"), {*command}) << '\n'
             << TryHelp("") << '\n';
      return kExitUsage;
    };
  });
}

// --codepage: one of the code pages whose pages the program reads.
CLI::Validator CodePageIn() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (value == "936" || value == "950") return {};
        return Fill(Tr("'{0}' is not a code page this program reads: 936 (GBK) or 950 (Big5)"),
                    {value});
      },
      "");
}

// The status once the command has run: a write to standard output that
// failed makes it kExitFailed (a stop by a signal keeps its own), told on
// standard error unless the reader went away (a closed pipe).
int CheckOutput(CliStreams& io, int status) {
  io.out.flush();
  if (io.out) return status;
  const int error = OutputErrorNumber(io.out);
  if (error != EPIPE) {
    PrintError(io.err, Fill(Tr("cannot write to standard output: {0}"),
                            {error != 0 ? std::strerror(error) : Tr("write error")}));
  }
  return status == kExitInterrupted || status == kExitTerminated ? status : kExitFailed;
}

}  // namespace

const char* ExitStatusText() {
  return Tr(
      "Exit status: 0 every checked book complete; 1 a book failed or was not found, or "
      "standard output could not be written; 2 bad usage, or a SOURCE or TARGET refused "
      "before any book; 3 none failed but some are incomplete; 4 another import holds "
      "TARGET; 130 or 143 stopped by SIGINT or SIGTERM.");
}

int RunCommandLine(int argc, const char* const* argv, CliStreams& io, const CliRun& window) {
  CLI::App app{
      Tr("orvell-convert: imports the books of a source-reader library (pim.mdb and chm/) into "
         "the target reader's offline library (book/<id>/ with book.json, chapter texts, cover, "
         "pictures). Without a command it opens the window.")};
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
      ->check(CodePageIn());

  CliRun run;
  AddListCommand(app, io, run);
  AddConvertCommand(app, io, run);
  AddInspectCommand(app, io, run);
  AddHelpCommand(app, io, run);
  // After the commands: a command takes its parent's footer when it is added.
  const std::string footer =
      std::string(Tr("Run 'orvell-convert COMMAND --help' for a command's options.")) + "\n" +
      ExitStatusText();
  app.footer(footer);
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
      return CheckOutput(io, status == 0 ? kExitOk : kExitUsage);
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
  return CheckOutput(io, run());
}

}  // namespace orvell::app
