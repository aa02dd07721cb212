// A book's catalog while the book converts: built in memory from the
// book.json of the book folder, committed in one crash-safe replace that
// keeps what other programs wrote to book.json meanwhile.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "datafile/catalog_file.h"
#include "datafile/stream.h"

namespace orvell::app {

// The catalog starts from the previous book.json, read in one go, and is
// built with the same data-file code that would write it entry by entry, so
// its bytes are the same. Nothing reaches the disk before Commit; a book that
// fails never commits, and its book.json stays as it was.
//
// The target library is live: the target reader (or another program) may
// write to book.json while the book converts, by appending entries, by
// rewriting the file in place, or by writing a new file and renaming it over
// book.json. Their saves are kept:
//  - a read that finds the file cut short (or emptied) while it is being
//    rewritten is made again a moment later before it counts;
//  - Commit reads book.json again and, when it changed since the book
//    started, merges (MergeDataFileChanges: their changes stay, ours go over
//    the rest);
//  - it then exchanges the new catalog with book.json (renameat2
//    RENAME_EXCHANGE), so it holds the file it displaced: once no one else
//    writes to that file (a lease), it checks that it is the one it
//    merged. Whole entries appended to it meanwhile are appended to the new
//    catalog, as their writer would have; any other save that landed
//    between the read and the exchange (or was still being written) is
//    merged and the result exchanged again, at most kMaxRounds times;
//  - the new catalog holds a write lease from before it takes the name
//    until Commit ends, so a program that opens book.json meanwhile waits
//    and never reads a catalog that lacks a save Commit has yet to merge
//    (and save over it). A copy of an earlier round that loses the name is
//    rewritten with the catalog that has it before its lease goes, and
//    checked like any displaced file.
// Where the file system has no exchange, the catalog is renamed over
// book.json and appends to the replaced file are carried over the same way;
// other saves made in the moment between the last read and the rename
// cannot be seen then. In both cases (the rounds used up, or no
// exchange while someone was seen writing) contended() tells the caller,
// which says so in the book's log and does not count the book complete.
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

  datafile::BookCatalog& catalog() { return catalog_; }

  // True when the catalog built holds what book.json held when it was read,
  // but for the update times of the entries written again: there is then
  // nothing to commit.
  bool Unchanged() const;

  // Puts the catalog in place as described above. The working copy
  // (book.json.part-<pid>) is flushed with syncfs, so the chapter texts,
  // cover and pictures written before it reach the disk first;
  // `before_rename` (may be empty) then runs once, before anything is
  // renamed (the book puts its staged files in place there); after the
  // rename the folder is flushed. Raises FileError when a step fails
  // (before the rename: book.json as it was and no working copy left; a
  // failed flush of the folder after it), and the catalog's errors (with
  // the path) when book.json became something that is not a catalog.
  void Commit(const std::function<void()>& before_rename = {});
  // True once the catalog took book.json's name (also when a later step
  // failed).
  bool committed() const { return committed_; }
  // True when other programs kept rewriting book.json so that their last
  // save could not be checked (see above).
  bool contended() const { return contended_; }

 private:
  std::string Merge(std::string_view base, std::string_view ours, std::string_view theirs) const;
  // Renames the working copy `copy` over book.json.
  void RenameOver(const std::filesystem::path& copy);

  std::filesystem::path final_;
  std::string base_;  // book.json as read; empty for none
  datafile::BookCatalog catalog_;
  datafile::MemoryStream* memory_ = nullptr;  // owned by catalog_
  unsigned mode_ = 0;                         // of the previous book.json; 0 for none
  bool committed_ = false;
  bool contended_ = false;
};

}  // namespace orvell::app
