// The command-line tool's commands. Each reads its arguments, calls the
// import core, prints results on `out` and errors on `err`, and returns the
// process exit status. Tests point the streams at buffers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvell::app {

struct CliStreams {
  std::ostream& out;
  std::ostream& err;
  // Draw a progress bar on `err` (only when it is a terminal).
  bool progress_bar = false;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// `list SOURCE`: one line per book, NovelName||NovelID, in listing order.
// 1 when the listing stopped part-way (after printing what was listed), 2
// when the source folder or its pim.mdb is missing.
int ListCommand(const std::u16string& source, CliStreams& io);

// `convert SOURCE TARGET [--book ID]...`: the import of every listed book (or
// of the named ones), its log lines on `out`. 0 when every book converted,
// 1 when any failed, 2 for bad usage or a source that cannot be opened.
int ConvertCommand(const std::u16string& source, const std::u16string& target,
                   const std::vector<std::u16string>& books, CliStreams& io);

// `inspect CATALOG`: every entry of a book.json in file order: key, TAB,
// update time (ISO 8601, local), TAB, value with control characters escaped.
// With `info_only`, the book record "info" read back as key=value lines (in
// the record's own iteration order). 1 when the file cannot be read or is
// broken. The file is never written.
int InspectCommand(const std::u16string& catalog, bool info_only, CliStreams& io);

// Parses the whole command line (CLI11) and runs the command; --help and
// --version print on `out`. Requires at least one argument.
int RunCommandLine(int argc, const char* const* argv, CliStreams& io);

}  // namespace orvell::app
