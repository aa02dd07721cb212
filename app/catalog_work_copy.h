// A book's catalog while the book converts: built in memory from the
// book.json of the book folder, committed in one crash-safe replace that
// keeps what other programs wrote to book.json meanwhile.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "datafile/catalog_file.h"
#include "datafile/stream.h"

namespace orvell::app {

// The catalog starts from the previous book.json, read in one go, and is
// built with the same data-file code that would write it entry by entry, so
// its bytes are the same. Nothing reaches the disk before Commit; a book that
// fails never commits, and its book.json stays as it was.
//
// The target library is live: the target reader may write to book.json
// while the book converts (its own entries, reading positions). Commit
// therefore reads book.json again and, when it changed since it was read,
// merges (MergeDataFileChanges: their changes stay, ours go over the rest);
// it reads it once more right before the rename, and merges again when it
// changed in between. After the rename, whole entries that a writer still
// appends to the replaced file are appended to the new one, as that writer
// would have; when someone was seen writing, Commit waits (a fraction of a
// second at the most) until no one else has the replaced file open, which
// the system tells by granting a write lease. What remains uncovered: a
// change other than an append made to the replaced file after the rename,
// and, where no lease can be had (another owner's file without the right to
// lease it, a file system without leases), an append made after the
// replaced file stayed unchanged for a few milliseconds.
class CatalogWorkCopy {
 public:
  // Reads book.json of `book_folder` (ending in "/") when there is one and
  // opens the catalog over it (the catalog's upgrade included). Raises
  // FileError when book.json is there but cannot be read, and the catalog's
  // own errors ("Error DataFile Format", "Invalid file format.") followed
  // by the file's path when it is not a catalog.
  explicit CatalogWorkCopy(const std::u16string& book_folder);
  CatalogWorkCopy(const CatalogWorkCopy&) = delete;
  CatalogWorkCopy& operator=(const CatalogWorkCopy&) = delete;

  datafile::TDvCateLogFile& catalog() { return catalog_; }

  // Replaces book.json with the catalog, merged as described above, with
  // ReplaceFile: the working copy is flushed with syncfs, so the chapter
  // texts, cover and pictures written before it reach the disk before the
  // catalog that lists them, then renamed, then the folder flushed. Raises
  // FileError when a step fails (book.json then as it was, no working copy
  // left) and the catalog's errors (with the path) when book.json became
  // something that is not a catalog.
  void Commit();
  // True once Commit's rename put the catalog in place (also when carrying
  // appends over afterwards failed).
  bool committed() const { return committed_; }

 private:
  std::filesystem::path final_;
  std::string base_;  // book.json as read; empty for none
  datafile::TDvCateLogFile catalog_;
  datafile::TMemoryStream* memory_ = nullptr;  // owned by catalog_
  unsigned mode_ = 0;                          // of the previous book.json; 0 for none
  bool committed_ = false;
};

}  // namespace orvell::app
