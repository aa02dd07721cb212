// One book of the source library turned into one book of the target library:
// the book folder TargetDir + "book/" + id + "/" with its catalog book.json,
// one text file per chapter page, the cover and the pictures.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "import/import_observer.h"
#include "source/source_library.h"

namespace orvell::app {

// What one call of ConvertBook did. Each call starts it from zero, so a run
// sums the books' results itself (on several jobs, as it reports them).
struct BookResult {
  std::size_t chapters = 0;         // chapter records written to the catalog
  std::size_t chapter_rows = 0;     // the book's chapter rows, once read
  std::size_t texts_written = 0;    // chapter text files written or replaced
  std::size_t files_unchanged = 0;  // texts, cover and pictures that already held their bytes
  std::size_t pages_missing = 0;    // chapters catalogued without a text file
  std::vector<std::u16string> missing_titles;  // the first kMissingPagesNamed of them
  // What else keeps the book from complete (a picture that could not be
  // copied, a catalog others kept rewriting), as the report words it.
  std::u16string incomplete_reason;
  std::u16string folder_id;         // the book folder's name, once the book row was read
  bool folder_existed = false;      // the book folder was there before this call
  int code_page = 0;                // the pages' code page
  std::u16string code_page_reason;  // why, when it is not the run's
  bool stopped = false;             // the stop request ended the chapter loop
  std::u16string failure;           // a failed book's message (set by the run)
  int no_space = 0;  // ENOSPC or EDQUOT: the book failed on a full target (set by the run)

  // Converted with every chapter's text and every file in place.
  bool complete() const { return pages_missing == 0 && incomplete_reason.empty(); }
};

// What ConvertBook works with; owned by the import run for one run, or by
// one worker thread of a run on several jobs (each with a library of its own
// that shares the run's connection, and an observer that keeps the book's
// lines for the reporting thread).
struct ConvertContext {
  SourceLibrary& library;     // an open connection; its book cursor is reused
  std::u16string source_dir;  // SourceDir, ending in a separator
  std::u16string target_dir;  // TargetDir, ending in a separator, or empty
  ImportObserver& observer;
  ImportProgress progress;  // ConvertBook fills in the chapter fields
  // source_dir with every link resolved: no file outside it is read.
  std::filesystem::path source_root;
  // The run's stop request (ImportSettings::stop), or null.
  const std::atomic<bool>* stop = nullptr;
  // A plan (ImportSettings::dry_run): ConvertBook reads what it would read
  // and writes nothing.
  bool dry_run = false;
  BookResult book;  // filled in by each ConvertBook call

  ConvertContext(SourceLibrary& library, std::u16string source_dir, std::u16string target_dir,
                 ImportObserver& observer);
};

// The log line text of a refused database value (after the book title).
inline constexpr char16_t kRefusedPathText[] = u"：路径不安全，已忽略：";
// The log line of a book whose pages are not in the run's code page: the
// book title, this, the code page, " 解码（", the reason and "）".
inline constexpr char16_t kCodePageText[] = u"：网页按代码页 ";
// The log line text of a book without its page folder (after the book
// title; the folder follows).
inline constexpr char16_t kMissingPageFolderText[] = u"：找不到网页文件夹：";
// The log line of a book whose page folder lacks some chapter pages: the
// book title, this, the count, " 页：" and the first kMissingPagesNamed
// chapter titles joined by "、" ("等" after them when there are more).
inline constexpr char16_t kMissingPagesText[] = u"：缺少网页 ";
inline constexpr std::size_t kMissingPagesNamed = 10;
// The log line of a book whose catalog other programs kept rewriting while
// it was committed (after the book title), and what the report says of it.
inline constexpr char16_t kCatalogContendedText[] =
    u"：另一个程序一直在改写这本书的 book.json，它的改动可能没有全部保留";
inline constexpr char16_t kCatalogContendedReason[] = u"另一个程序一直在改写 book.json";

// A book's id, the name of its book folder (TargetDir + "book/" + id) and
// the catalog's "id": the first 16 hex digits of the MD5 of its ListUrl
// lowered in ASCII. Entries whose ListUrls give one id write one folder.
std::u16string BookFolderId(const std::u16string& list_url);

// Converts the book whose NovelID is `novel_id`. Returns false, writing
// nothing, when book_novel has no such row. Errors it does not handle itself
// (an unreadable name or address, a page that cannot be read, a chapter file
// or the catalog that cannot be written, a book folder that cannot be
// created) travel to the caller; what was written before them stays.
//
// Values that would make a path leave its folder are refused with one log
// line each: a refused NovelID leaves the book without a page folder (no
// description, chapter texts, cover or pictures); a refused chapter id
// leaves that chapter without its page; a refused BookImg leaves the book
// without a cover. The catalog is built in memory from the previous
// book.json and committed when the book ends (CatalogWorkCopy: a crash-safe
// replace, after the book's files are flushed, keeping what other programs
// wrote to book.json meanwhile). A book that fails commits no catalog: its
// previous book.json stays as it was, and a book folder this call created
// is removed with everything in it. Before the book's result line, one log
// line names the chapters whose pages the page folder lacks.
//
// The page folder is source_dir + "chm/" + NovelID, "/" alone separating
// folders. A missing one is said in one log line and the book converts from
// its rows; one that is a link leading out of the source folder (or whose chm
// is) is refused like an unsafe value and the book converts from its rows;
// one that is there but cannot be listed or searched fails the book before
// anything is written. Only regular files are read from it: a folder, FIFO,
// socket or device under the name of a page, the list page, the cover or a
// picture counts as missing, as does a file reached through a link that
// points outside the source folder (silently).
//
// The stop request (context.stop) is read after each chapter; a book it ends
// part-way has context.book.stopped set. What a stop does to the book:
// ImportSettings::stop (import_run.h).
bool ConvertBook(ConvertContext& context, const std::u16string& novel_id);

}  // namespace orvell::app
