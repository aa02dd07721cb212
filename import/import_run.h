// The import run: converts every checked book of the list into the target
// library and writes one log line per book and a final line.
//
// Both front ends (the window's start button and `orvell-convert convert`)
// call RunImport with the same settings and their own ImportObserver.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "import/import_observer.h"

namespace orvell::app {

// One entry of the book list: the item text is name + "||" + id.
struct BookEntry {
  std::u16string name;
  std::u16string id;
  bool checked = true;
};

// Splits a list item text at "||": piece 0 is the name, piece 1 the id
// (empty when the text holds no "||").
BookEntry BookEntryFromItemText(const std::u16string& item_text);
// name + "||" + id.
std::u16string ItemText(const BookEntry& entry);

struct ImportSettings {
  // The source reader's folder, absolute, ending in a path separator
  // ("pim.mdb" and "chm/" are looked up inside it).
  std::u16string source_dir;
  // The target reader's folder, absolute, ending in a path separator.
  std::u16string target_dir;
  std::vector<BookEntry> books;
  // A front end's request that the run stop, or null for a run that always
  // goes to the end. The front end sets it at any time from any thread, or
  // from a signal handler (the flag is lock-free), and it must outlive the
  // run. What a stop does is told here, once.
  //
  // The run reads it before it starts each book (on several jobs, before a
  // worker takes up a book) and after each chapter, once the pending events
  // have been let through. Once it is set:
  //  - no further book is started: the checked books not yet taken up count
  //    as ImportSummary::not_started;
  //  - each book in progress (one, or one per job) finishes the chapter it
  //    is on. When chapter rows remain, the book is given up: it commits no
  //    catalog (its previous book.json stays as it was), the files it wrote
  //    are taken back and a folder it made is removed, so the target reader
  //    never shows a part of it as a whole book; the next run converts it
  //    again. Its log line is "转换中止：" + name + "，已转换 " + chapters
  //    done + "/" + chapter rows + kStoppedNotKeptText instead of its result
  //    line (ImportSummary::stopped_books). A book whose last chapter row
  //    was already done ends complete, with its result line;
  //  - the run's last log line is "导入已中止" instead of the final line, and
  //    ImportSummary::stopped is set.
  const std::atomic<bool>* stop = nullptr;
  // How many books are converted at once, each on a worker thread of its
  // own; 0 means one per core (DefaultJobs). 1 converts them one after the
  // other on the calling thread. The front ends ask for 0 unless told
  // otherwise. Whatever the number, the observer hears the same lines in the
  // same order, on the calling thread, and the files written are the same
  // (see RunImport).
  unsigned jobs = 1;
  // A plan, not an import: RunImport reads everything the import would read
  // (the database, the page folders, the existing catalogs), writes nothing
  // (not even book/), takes no lock, and tells each checked book as the
  // import would end it (ImportObserver::BookEnded), with the same log
  // lines and summary.
  bool dry_run = false;
};

// The number of cores (std::thread::hardware_concurrency), at least 1.
unsigned DefaultJobs();
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set in signal handlers");

struct ImportSummary {
  // False when the run never started, with `error` holding why (the front
  // end shows it as an error box; no log line was written and the log was
  // not cleared): the target folder is no target library for this source
  // (CheckTargetFolder, source_paths.h: the message names the folder meant),
  // the target library cannot be written (TargetLibrary::Open:
  // a target_dir that is empty or relative, a book/ folder that cannot be
  // made or written, or another import holding the library) or the
  // database could not be opened.
  bool started = false;
  std::u16string error;
  // The run did not start because another import holds the target library.
  bool target_busy = false;
  // "转换成功：": books with every chapter's text (complete) and books that
  // lack some (incomplete: a missing page or page folder, a refused id, a
  // picture that could not be copied).
  std::size_t complete = 0;
  std::size_t incomplete = 0;
  std::size_t converted() const { return complete + incomplete; }
  std::size_t not_found = 0;  // "转换失败：" name ", " id
  std::size_t failed = 0;     // "转换失败：" name + message
  // The stop request ended the run: each book that was in progress and still
  // had chapter rows to go logged "转换中止：" (`stopped_books`: at most one
  // with one job, at most one per job with several), and the checked books
  // that no worker had taken up when the request came were not started
  // (`not_started`; with one job, the books after the stopped one). The last
  // log line is "导入已中止". converted() + not_found + failed + stopped_books +
  // not_started is the number of checked books.
  bool stopped = false;
  std::size_t stopped_books = 0;
  std::size_t not_started = 0;
  // Summed over the books: chapter records in the committed catalogs,
  // chapter text files saved and left in the library, and chapters
  // catalogued without a text file because there was no page to read (none
  // in the page folder, a link out of the source folder, a refused chapter id
  // or page folder). A page that exists but cannot be read fails its book; a
  // failed book commits no catalog, so it adds only the texts it left in a
  // book folder that was there before.
  std::size_t chapters = 0;
  std::size_t texts_written = 0;
  std::size_t pages_missing = 0;
  // A book failed because the target has no room left: its errno (ENOSPC,
  // EDQUOT), else 0. No further book is started: they count as not_started
  // (with `stopped` set), and the line "目标文件夹没有空间了，其余的书没有开始转换："
  // with the system's reason comes before the last line.
  int no_space = 0;
  // Every checked book, in list order, as the observer was told
  // (ImportObserver::BookEnded).
  std::vector<BookReport> books;
  bool AllConverted() const { return started && !stopped && not_found == 0 && failed == 0; }
  bool AllComplete() const { return AllConverted() && incomplete == 0; }
};

// The message for a source folder whose list holds no book.
inline constexpr char16_t kNoBooksMessage[] = u"请选择正确的小说阅读器目录";

// The start button's checks before a run, in order: no source folder (message
// "请选择v3版本目录", then the source picker; returns false), an empty book list
// (message "请选择正确的小说阅读器目录"; returns false), no target folder
// (message "请选择正确的v5版本目录", then the target picker, whose answer goes
// into settings.target_dir; returns false, changing nothing, when it was
// cancelled).
// The window re-lists the books itself after a confirmed source picker.
bool CheckBeforeImport(ImportSettings& settings, ImportObserver& observer);

// Makes target_dir + "book/" and holds it for the run (TargetLibrary: one
// import per target library at a time), opens the source database, clears the log,
// converts each checked entry (ConvertBook) and logs its result line, then,
// when the chapter table holds rows of no book (a damaged database), one
// line that counts and names them (OrphanChaptersLine), then the final line
// "转换完毕，请打开Dravikv5或者刷新离线作品". A book's failure never
// stops the books after it.
//
// When settings.stop is set the run ends early (see ImportSettings::stop).
//
// With several jobs the books are converted on worker threads while the
// calling thread reports: each book's lines (its refusals and warnings, then
// its result line) reach the observer together, once the book has ended and
// every book before it in the list has been reported, so the log reads as
// with one job. Progress follows the first book not yet reported (all books
// before it are done); its chapter count is sampled, not reported after
// every chapter. ProcessPendingEvents is called while the calling thread
// waits for the workers (every few tens of milliseconds) and after each
// book reported. Entries that would write the same book folder (the same
// NovelID, or ListUrls that are equal, both ignoring ASCII letter case) are
// converted one after the other in list order, never at once, so the result
// is that of converting them in turn. The calling thread returns once every
// worker has ended.
ImportSummary RunImport(const ImportSettings& settings, ImportObserver& observer);

}  // namespace orvell::app
