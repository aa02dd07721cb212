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
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// `convert` stopped by a signal: 128 + the signal's number, as a shell
// reports a process that the signal ended.
inline constexpr int kExitInterrupted = 130;  // SIGINT
inline constexpr int kExitTerminated = 143;   // SIGTERM

// `list SOURCE`: one line per book, NovelName||NovelID, in listing order.
// 1 when the listing stopped part-way (after printing what was listed), 2
// when the source folder or its pim.mdb is missing.
int ListCommand(const std::u16string& source, CliStreams& io);

// `convert SOURCE TARGET [--book ID]... [--jobs N]`: the import of every
// listed book (or of the named ones), `jobs` books at once (0: one per core;
// see ImportSettings::jobs), its log lines on `out`, then one summary line on
// `err` (ConvertSummaryLine). The lines, the summary and the status do not
// depend on `jobs`. 0 when every book converted, 1 when any failed, 2 for bad
// usage or a source that cannot be opened.
//
// During the import SIGINT and SIGTERM stop it after the chapter in progress
// (StopOnSignals, cli_signals.h): the stopped book's catalog is committed,
// the log ends with "导入已中止", and the status is kExitInterrupted or
// kExitTerminated after the first signal. A second SIGINT ends the process
// at once.
int ConvertCommand(const std::u16string& source, const std::u16string& target,
                   const std::vector<std::u16string>& books, unsigned jobs, CliStreams& io);

// The summary line of a run that started, e.g.
//   "成功 4 本，未找到 0 本，失败 1 本；章节 120，已写正文 118，缺少网页 2；用时 1.2 秒"
// and, for a run that was stopped, "，中止 1 本，未开始 3 本" after the failed
// books ("中止" counts the books stopped part-way: 0 or 1 with one job, up to
// one per job with several). Chapters are the
// chapter records written, texts the chapter files saved, missing pages the
// chapters catalogued without a text file. Seconds with one decimal.
std::string ConvertSummaryLine(const ImportSummary& summary, double seconds);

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

// Parses the whole command line (CLI11) and runs the command; --help and
// --version print on `out`. Requires at least one argument.
int RunCommandLine(int argc, const char* const* argv, CliStreams& io);

}  // namespace orvell::app
