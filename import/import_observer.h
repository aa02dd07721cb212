// The callback interface through which the import reports to its front end.
//
// The import core never talks to a window or a terminal itself: the Qt window
// and the command line each implement ImportObserver and hand it to RunImport
// (import_run.h). Every call arrives on the thread that runs the import,
// also when the books are converted on worker threads (ImportSettings::jobs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace orvell::app {

// Where the import stands. Books are counted over the checked entries only;
// chapter_count is 0 until the book's chapter rows have been read.
struct ImportProgress {
  std::size_t book_index = 0;     // 0-based among the checked books
  std::size_t book_count = 0;     // number of checked books
  std::size_t chapter_index = 0;  // chapters of this book finished so far
  std::size_t chapter_count = 0;  // chapter rows of this book
  std::u16string book_name;       // the list entry's name
};

// How much of the import is done, from 0 to 1, as both front ends draw it:
// the books before this one and the share of this book's chapters finished
// (no share while its chapter count is 0). 1 when no book is checked.
inline double ProgressFraction(const ImportProgress& progress) {
  if (progress.book_count == 0) return 1.0;
  double done = static_cast<double>(progress.book_index);
  if (progress.chapter_count > 0) {
    done += static_cast<double>(std::min(progress.chapter_index, progress.chapter_count)) /
            static_cast<double>(progress.chapter_count);
  }
  return std::min(1.0, done / static_cast<double>(progress.book_count));
}

// How a checked book of a run ended.
enum class BookState {
  Complete,    // converted, and every chapter has its text file
  Incomplete,  // converted, but something of it is missing (BookReport::reason)
  Failed,      // "转换失败：" with a message: nothing of it was committed
  NotFound,    // no book_novel row has its NovelID
  Stopped,     // a stop ended it part-way: nothing of it was committed
  NotStarted,  // the run ended before it (a stop, a full target)
};

// The stable English word of a state, as the report and the tests spell it:
// complete, incomplete, failed, not found, stopped, not started.
const char* BookStateName(BookState state);

// One checked book at its end, as the front ends show it: the window marks
// its entry, the command line's report lists it. Told once per checked book,
// in list order, after the book's log lines.
struct BookReport {
  std::size_t index = 0;  // among the checked entries
  std::u16string novel_id;
  std::u16string name;          // the list entry's name
  std::u16string folder_id;     // the book folder's name; "" when the book was not reached
  bool folder_existed = false;  // the book folder was there before the run: an update
  BookState state = BookState::NotStarted;
  // Why a book failed (the error's message) or what an incomplete one lacks.
  std::u16string reason;
  std::size_t chapters = 0;         // chapter rows converted
  std::size_t chapter_rows = 0;     // chapter rows of the book
  std::size_t texts_written = 0;    // chapter texts written or replaced
  std::size_t files_unchanged = 0;  // texts, cover and pictures already as they would be written
  std::size_t pages_missing = 0;    // chapters without a text file
  // The titles of the first chapters without a page (at most ten).
  std::vector<std::u16string> missing_titles;
  // The code page the book's pages were read in, and why (empty: the run's).
  int code_page = 0;
  std::u16string code_page_reason;
};

// Which folder a folder question asks for.
enum class FolderKind { Source, Target };

class ImportObserver {
 public:
  virtual ~ImportObserver() = default;

  // One line appended at the end of the log.
  virtual void LogLine(const std::u16string& line) = 0;
  // The log is emptied (once, before the first book).
  virtual void ClearLog() = 0;
  // Called when a book starts, after each chapter and when a book ends. On
  // several jobs: for the first book not yet reported, when it starts, as
  // its chapters advance (sampled, so some chapters may be skipped), and when
  // it ends.
  virtual void Progress(const ImportProgress& progress) { (void)progress; }
  // A modal information box; returns once the user has closed it.
  virtual void ShowMessage(const std::u16string& text) { (void)text; }
  // The folder picker. Returns true and the chosen folder in `folder` when
  // the user confirmed, false (folder unchanged) when cancelled. It only
  // asks: the front end acts on the answer (lists the books, shows the
  // folder) once the call that asked has returned.
  virtual bool AskFolder(FolderKind kind, std::u16string& folder) {
    (void)kind;
    (void)folder;
    return false;
  }
  // A checked book has ended (or, for BookState::NotStarted, was never
  // taken up). Once per checked book, in list order, after its log lines.
  virtual void BookEnded(const BookReport& report) { (void)report; }
  // Lets the front end handle pending events once (repaint, log growth).
  // Called after every chapter and after every book; on several jobs after
  // every book reported and every few tens of milliseconds between.
  virtual void ProcessPendingEvents() {}
};

}  // namespace orvell::app
