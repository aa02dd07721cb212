// How `convert` reports on a terminal: the log lines on standard output as
// the window's log pane shows them (all of them, only the problems with
// --quiet, and with --verbose each book's folder and code page after its
// lines; a dry run's plan line for each book), and a progress bar on
// standard error.
//
// The bar advances per chapter across the whole run: the chapters finished
// of the checked books' total (counted from the database before the run,
// ChapterTotals), with the current book's title, the time since the start
// and an estimate of the time left, e.g.
//   [##########..........]  120/240 章  雾港灯塔-沈知远  0:12，剩余约 0:12
// It is redrawn at most five times a second as the import advances, taken
// away before every log line and drawn again at once after it (so it stays
// on screen while the lines scroll by), taken away at the end, and never
// drawn unless CliStreams::progress_bar is set (standard error is a
// terminal).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "import/import_observer.h"
#include "import/import_run.h"

namespace orvell::app {

// The chapter rows of each checked book of `books`, in order (0 for a book
// the database does not hold or whose rows cannot be read).
std::vector<std::size_t> ChapterTotals(const std::u16string& database,
                                       const std::vector<BookEntry>& books);

// What the bar shows at one moment.
struct BarState {
  std::size_t chapters_done = 0;
  std::size_t chapters_total = 0;  // 0: not known; the bar then counts books
  std::size_t book_index = 0;      // 0-based among the checked books
  std::size_t book_count = 0;
  std::u16string title;
  double elapsed_seconds = 0;
};

// The bar's line (no "\r", no escape sequence), at most `columns` columns
// wide (a CJK character counts two); the title is cut to fit.
std::string ProgressBarLine(const BarState& state, std::size_t columns);

// "0:07", "12:30", "1:02:03".
std::string ClockText(double seconds);

// True for a log line that tells of a problem (a missing page, a refusal, a
// failure, a stop), false for a result line "转换成功：" and the final line.
bool IsProblemLine(const std::u16string& line);

// True for a book's result line ("转换成功：", "转换失败：", "转换中止：") and
// the final line: what a dry run leaves out, its plan lines telling instead.
bool IsResultLine(const std::u16string& line);

// Why the run reads its pages in its code page: "--codepage" given, or the
// locale's default.
enum class CodePageRule { Option, Locale };

// A book's code page and why, e.g. "936 (the locale's)", "950 (--codepage)",
// or the core's reason for a code page of the book's own.
std::string CodePageText(const BookReport& report, int run_code_page, CodePageRule rule);

// With --verbose, after a book's lines: NovelID, title, book folder (new or
// updated) and code page, e.g.
//   "  1001 雾港灯塔-沈知远: book/60c7e7dc6085f0dc/ (new), code page 936 (the locale's)"
std::string VerboseLine(const BookReport& report, int run_code_page, CodePageRule rule);

// A dry run's line for a book: NovelID, title, book folder (new or update),
// chapters, pages missing, code page and why, and what the import would do
// with it, e.g.
//   "1002 北巷来信: book/2b4…/ (new), 5 chapters, missing pages: 1, code page
//    936 (the locale's): would convert incomplete (缺少网页 1 页)"
std::string PlanLine(const BookReport& report, int run_code_page, CodePageRule rule);

struct CliObserverOptions {
  Verbosity verbosity = Verbosity::Normal;
  // A dry run: each book's PlanLine after its other lines, no result lines
  // (IsResultLine).
  bool plan = false;
  // Where the log lines go: CliStreams::out, or CliStreams::err when the
  // report takes standard output.
  bool log_on_err = false;
  int run_code_page = 936;
  CodePageRule code_page_rule = CodePageRule::Locale;
  // Called once when a line cannot be written (a full disk, a closed pipe).
  std::function<void()> on_write_error;
};

class CliObserver : public ImportObserver {
 public:
  // `totals` as ChapterTotals gives them (may be empty: the bar counts books).
  CliObserver(CliStreams& io, std::vector<std::size_t> totals, CliObserverOptions options = {});
  ~CliObserver() override;

  void LogLine(const std::u16string& line) override;
  void ClearLog() override {}
  void ShowMessage(const std::u16string& text) override;
  void Progress(const ImportProgress& progress) override;
  void BookEnded(const BookReport& report) override;

 private:
  void Print(const std::string& line);
  void DrawBar();
  void ClearBar();

  CliStreams& io_;
  CliObserverOptions options_;
  std::ostream& log_;
  bool write_failed_ = false;
  BarState bar_;
  bool have_bar_ = false;                     // bar_ holds a state to draw
  std::vector<std::size_t> chapters_before_;  // chapters of the checked books before each
  std::size_t chapters_total_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_once_ = false;
  bool bar_shown_ = false;
};

}  // namespace orvell::app
