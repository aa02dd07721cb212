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
  // Lets the front end handle pending events once (repaint, log growth).
  // Called after every chapter and after every book; on several jobs after
  // every book reported and every few tens of milliseconds between.
  virtual void ProcessPendingEvents() {}
};

}  // namespace orvell::app
