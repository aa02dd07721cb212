// How `convert` reports on a terminal: the log lines on standard output as
// the window's log pane shows them, and a progress bar on standard error.
//
// The bar advances per chapter across the whole run: the chapters finished
// of the checked books' total (counted from the database before the run,
// ChapterTotals), with the current book's title, the time since the start
// and an estimate of the time left, e.g.
//   [##########..........]  120/240 章  雾港灯塔-沈知远  0:12，剩余约 0:12
// It is redrawn at most five times a second, taken away before every log
// line and at the end, and never drawn unless CliStreams::progress_bar is
// set (standard error is a terminal).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "app/import_observer.h"
#include "app/import_run.h"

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

class CliObserver : public ImportObserver {
 public:
  // `totals` as ChapterTotals gives them (may be empty: the bar counts books).
  CliObserver(CliStreams& io, std::vector<std::size_t> totals);
  ~CliObserver() override;

  void LogLine(const std::u16string& line) override;
  void ClearLog() override {}
  void ShowMessage(const std::u16string& text) override;
  void Progress(const ImportProgress& progress) override;

 private:
  void ClearBar();

  CliStreams& io_;
  std::vector<std::size_t> chapters_before_;  // chapters of the checked books before each
  std::size_t chapters_total_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_once_ = false;
  bool bar_shown_ = false;
};

}  // namespace orvell::app
