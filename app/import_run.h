// The import run: converts every checked book of the list into the target
// library and writes one log line per book and a final line.
//
// Both front ends (the window's start button and `orvell-convert convert`)
// call RunImport with the same settings and their own ImportObserver.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/import_observer.h"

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
  // The target reader's folder, ending in a path separator; empty means the
  // working directory (book/ is then created there).
  std::u16string target_dir;
  std::vector<BookEntry> books;
};

struct ImportSummary {
  // False when the run never started: the database could not be opened
  // (`error` holds the message, which the front end shows as an error box;
  // no log line was written and the log was not cleared) or `book/` could
  // not be created.
  bool started = false;
  std::u16string error;
  std::size_t converted = 0;  // "转换成功："
  std::size_t not_found = 0;  // "转换失败：" name ", " id
  std::size_t failed = 0;     // "转换失败：" name + message
  bool AllConverted() const { return started && not_found == 0 && failed == 0; }
};

// The start button's checks before a run, in order: no source folder (message
// "请选择v3版本目录", then the source picker; returns false), an empty book list
// (message "请选择正确的小说阅读器目录"; returns false), no target folder
// (message "请选择正确的v5版本目录", then the target picker, whose answer or,
// on cancel, the empty text goes into settings.target_dir; returns true).
// The window re-lists the books itself after a confirmed source picker.
bool CheckBeforeImport(ImportSettings& settings, ImportObserver& observer);

// Creates target_dir + "book/", opens the source database, clears the log,
// converts each checked entry (ConvertBook) and logs its result line, then the
// final line "转换完毕，请打开Dravikv5或者刷新离线作品". A book's failure never
// stops the books after it.
ImportSummary RunImport(const ImportSettings& settings, ImportObserver& observer);

}  // namespace orvell::app
