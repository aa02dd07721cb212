// The command-line tool's commands. Each reads its arguments, calls the
// import core, prints results on `out` and errors on `err`, and returns the
// process exit status. Tests point the streams at buffers.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}  // namespace CLI

namespace orvell::app {

struct ImportSummary;

struct CliStreams {
  std::ostream& out;
  std::ostream& err;
  // Draw a progress bar on `err` (only when it is a terminal).
  bool progress_bar = false;
};

inline constexpr int kExitOk = 0;
// A book failed or was not found, a listing stopped part-way, a catalog that
// cannot be read, or standard output that cannot be written.
inline constexpr int kExitFailed = 1;
// Bad usage, or a source or target refused before any book.
inline constexpr int kExitUsage = 2;
// `convert`: no book failed, but some converted book lacks a chapter text or
// a file (BookState::Incomplete).
inline constexpr int kExitIncomplete = 3;
// `convert`: another import holds the target library (ImportSummary::
// target_busy); trying again later may succeed.
inline constexpr int kExitTargetBusy = 4;
// `convert` stopped by a signal: 128 + the signal's number, as a shell
// reports a process that the signal ended.
inline constexpr int kExitInterrupted = 130;  // SIGINT
inline constexpr int kExitTerminated = 143;   // SIGTERM

// `list SOURCE`: one line per book, NovelName||NovelID, in listing order.
// 1 when the listing stopped part-way (after printing what was listed), 2
// when the source folder or its pim.mdb is missing.
int ListCommand(const std::u16string& source, CliStreams& io);

// How much of the log `convert` shows (CliObserver, observer.h).
enum class Verbosity {
  Quiet,    // -q: only the problem lines (IsProblemLine) and the summary
  Normal,   // every log line
  Verbose,  // -v: also each book's NovelID, folder and code page (VerboseLine)
};

struct ConvertOptions {
  std::u16string source;
  std::u16string target;
  // The NovelIDs to convert (--book, --books-from); every listed book when
  // `choose_books` is false.
  std::vector<std::u16string> books;
  bool choose_books = false;
  unsigned jobs = 0;     // 0: one per core (ImportSettings::jobs)
  bool dry_run = false;  // ImportSettings::dry_run: a plan, nothing written
  Verbosity verbosity = Verbosity::Normal;
  // --report: "" none, "-" standard output (the log lines then go to `err`).
  std::string report;
  bool code_page_given = false;  // --codepage was on the line
};

// `convert SOURCE TARGET [--book ID]... [--books-from FILE] [--jobs N]
// [--dry-run] [--report FILE] [-q | -v]`: the import of every listed book (or
// of the chosen ones: an id no listed book has is reported not found),
// `jobs` books at once, its log lines on `out` (CliObserver, observer.h),
// then one summary line on `err` (ConvertSummaryLine,
// import_summary_text.h); with a report, the JSON document (report.h)
// written at the end. The lines, the summary and the status do not depend on
// `jobs`. 0 when every book converted complete, 1 when any failed or was not
// found or a line could not be written, 3 when none failed but some are
// incomplete, 2 for bad usage or a source or target refused before any book,
// 4 when another import holds the target.
//
// During the import SIGINT and SIGTERM set its stop request (StopOnSignals,
// platform/stop_signals.h; what a stop does: ImportSettings::stop), and the status is
// kExitInterrupted or kExitTerminated after the first signal. A second
// SIGINT ends the process at once. A log line that cannot be written (a
// full disk, a closed pipe) stops the import the same way; the status is
// then kExitFailed.
int ConvertCommand(const ConvertOptions& options, CliStreams& io);

// `inspect CATALOG`: every entry of a book.json in file order: key, TAB,
// update time (ISO 8601, local), TAB, value with control characters escaped.
// With `info_only`, the book record "info" read back as key=value lines (in
// the record's own iteration order). 1 when the file cannot be read or is
// broken. The file is never written.
int InspectCommand(const std::u16string& catalog, bool info_only, CliStreams& io);

// A command chosen on the command line, run once the whole line is parsed and
// the global options are applied; returns the exit status.
using CliRun = std::function<int()>;

// Each adds its subcommand to `app`: its arguments, options and help texts,
// and a callback that, when the subcommand is on the parsed line, sets `run`
// to the command with the values given (ListCommand, ConvertCommand,
// InspectCommand, printing on `io`). The values live as long as `app`; `io`
// and `run` must outlive it.
void AddListCommand(CLI::App& app, CliStreams& io, CliRun& run);
void AddConvertCommand(CLI::App& app, CliStreams& io, CliRun& run);
void AddInspectCommand(CLI::App& app, CliStreams& io, CliRun& run);

// Parses the whole command line (CLI11) and runs the command; --help,
// `help [COMMAND]` and --version print on `out`. Output that cannot be
// written (`out` failed once the command has run) ends with kExitFailed:
// silently for a closed pipe (EPIPE), with a message on `err` otherwise
// (OutputErrorNumber, output.h, tells which). A usage error says what was wrong (and the
// nearest command or option, see usage.h) on `err` and returns
// kExitUsage. The ANSI code page is --codepage's, or the locale's
// (DefaultCodePage, cli_i18n.h). With no command, `window` runs when given
// (after the code page is set: `orvell-convert --codepage 950` opens the
// window on Big5 pages); without it a command is required.
int RunCommandLine(int argc, const char* const* argv, CliStreams& io, const CliRun& window = {});

// The exit statuses, for the end of --help and the manual pages.
const char* ExitStatusText();

}  // namespace orvell::app
