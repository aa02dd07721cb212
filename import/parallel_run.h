// The import run on several jobs (ImportSettings::jobs): worker threads
// convert the checked books while the calling thread reports them in list
// order, each book's lines together, so that the log reads as with one job
// (see RunImport, import_run.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "import/convert_book.h"
#include "import/import_entry.h"
#include "import/import_observer.h"
#include "import/import_run.h"
#include "source/source_library.h"

namespace orvell::app {

class ParallelRun {
 public:
  // `book_count`: the number of checked entries in settings.books. The
  // settings, the library (its connection open) and the observer outlive
  // the run. Entries that would write one book folder are ordered here,
  // before any worker starts (see OrderSameFolders).
  ParallelRun(const ImportSettings& settings, std::size_t book_count, SourceLibrary& library,
              ImportObserver& observer);
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;
  // Also on an error of the observer: no further book is taken up, and the
  // books in progress are finished before the run's state goes.
  ~ParallelRun();

  // Starts up to `jobs` workers (no more than there are books) and reports
  // on the calling thread until every book is reported. False when no
  // worker thread could be started (nothing was done).
  bool Run(unsigned jobs, ImportSummary& summary) EXCLUDES(mutex_);

 private:
  enum class SlotState { Waiting, Running, Done };
  // What the reporting thread sees of a slot.
  enum class Seen { Waiting, Running, Done, NeverStarted };

  // One checked entry. `entry`, `index` and `after` are set before the
  // workers start and only read after. The worker that takes the slot writes
  // the book's outcome while it runs and the reporting thread reads it once
  // the slot's state is Done: the state is set and read under `mutex_`, which
  // orders the two.
  struct BookSlot {
    const BookEntry* entry = nullptr;
    std::size_t index = 0;  // among the checked entries
    // Earlier entries that write the same book folder; this one starts once
    // they are all Done.
    std::vector<std::size_t> after;
    // The book's outcome.
    std::vector<std::u16string> lines;
    BookEnd end = BookEnd::Failed;
    BookResult result;
    std::exception_ptr unexpected;  // anything but a std::exception
    // How far the chapters are, for the progress; read while Running.
    std::atomic<std::size_t> chapter_index{0};
    std::atomic<std::size_t> chapter_count{0};
  };

  class SlotObserver;

  // Fills in each slot's `after`: entries that would write one book folder,
  // that is the same NovelID (the page folder is found ignoring case) or the
  // same folder id (BookFolderId of the ListUrl).
  void OrderSameFolders();

  // A worker: takes books until none is left or the run stops.
  void Work(SourceLibrary library) EXCLUDES(mutex_);
  // The next book a worker may start, or null when none is left or the run
  // is stopping. Waits while the books left wait for an earlier entry of
  // their folder.
  BookSlot* Take() EXCLUDES(mutex_);
  // True when every earlier entry of the slot's folder is Done.
  bool Free(const BookSlot& slot) const REQUIRES(mutex_);
  // A worker has ended the book in `slot`.
  void Finish(const BookSlot& slot, bool no_space) EXCLUDES(mutex_);
  void WorkerEnded() EXCLUDES(mutex_);

  // On the calling thread: reports the books in list order as they end,
  // the progress of the first one not reported, and lets pending events
  // through while it waits.
  void Report(ImportSummary& summary) EXCLUDES(mutex_);
  Seen Look(std::size_t index) EXCLUDES(mutex_);
  // Returns once the slot at `index` is Done, or a worker has ended, or
  // after one progress tick.
  void AwaitNews(std::size_t index) EXCLUDES(mutex_);
  // The progress of the slot being reported: its start once (`start_shown`),
  // then its chapters as sampled.
  void ShowProgress(const BookSlot& slot, ImportProgress& progress, bool& start_shown);

  const ImportSettings& settings_;
  SourceLibrary& library_;
  ImportObserver& observer_;
  std::vector<BookSlot> slots_;       // in list order
  std::vector<std::thread> workers_;  // started and joined by the calling thread

  Mutex mutex_;
  CondVar work_ready_;  // a book ended, or the run is abandoned: another may be free
  CondVar book_done_;   // a book or a worker ended
  std::vector<SlotState> states_ GUARDED_BY(mutex_);  // one per slot
  std::size_t first_waiting_ GUARDED_BY(mutex_) = 0;  // no slot before it is Waiting
  unsigned workers_left_ GUARDED_BY(mutex_) = 0;
  bool abandoned_ GUARDED_BY(mutex_) = false;
  bool no_space_ GUARDED_BY(mutex_) = false;  // a book failed on a full target
};

}  // namespace orvell::app
