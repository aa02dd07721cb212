// Read access to the source library's Access database (pim.mdb) over libmdb.
//
// A SourceConnection opens one database file read-only and answers the three
// queries the import needs. Each table is read once per connection, the first
// time a query needs it. The book table (one row per book) is kept decoded,
// in storage order. Of the chapter table only an index stays in memory: for
// each book the places of its rows in the file (data page and row number),
// in chapter order; OpenChapters reads and decodes that book's rows again
// from their pages. Memory therefore follows the book being converted, not
// the size of the library. Orders are stable: rows with equal Displayorder
// keep the order of the table scan.
//
// The rows a query returns come as a Recordset (recordset.h), which holds
// them itself and needs neither libmdb nor the connection.
//
// Every failure is a DatabaseError carrying a readable message: a file that
// is missing or not an Access database, an absent table, an absent column, a
// NULL read, a value that cannot be converted, a damaged table. A table is
// damaged when its scan returns another number of rows than its definition
// counts or a row that does not decode; then every query on that table fails
// with a message that names it and how many rows could not be read (with
// libmdb's own diagnostics, which never reach standard error; see
// stderr_capture.h). Deleted rows are not damage. A chapter row that no
// longer reads as it did when the index was made (the file changed since)
// fails that book's query with a message naming the table and the row.
//
// A chapter row belongs to the book whose NovelID equals its own. Rows whose
// NovelID no book has are read like the others but reach no book:
// FindOrphanChapters tells them, since a damaged id otherwise only makes a
// chapter go missing.
//
// Threads: the queries, ChapterRowCount, CheckTables and Close may be called
// from several threads at once; one mutex per connection serialises them
// (libmdb's handle is not thread-safe), so two books' chapters are read one
// after the other, each in a short stretch. A Recordset needs neither the
// connection nor its lock (see recordset.h). Destroying the connection while
// another thread still queries it is an error of the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "source/recordset.h"

namespace orvell::app {

// The chapter rows that belong to no book (SourceConnection::
// FindOrphanChapters).
struct OrphanChapters {
  std::size_t rows = 0;      // rows whose NovelID no book has
  std::size_t id_count = 0;  // distinct NovelIDs among them
  // The first kOrphanIdsNamed of those NovelIDs, in the order their first
  // rows have in the table.
  std::vector<std::u16string> novel_ids;
};
inline constexpr std::size_t kOrphanIdsNamed = 10;

class SourceConnection {
 public:
  // Opens the database file read-only. Throws DatabaseError when the file
  // does not exist or is not a readable Access database.
  explicit SourceConnection(const std::u16string& path);
  ~SourceConnection();
  SourceConnection(const SourceConnection&) = delete;
  SourceConnection& operator=(const SourceConnection&) = delete;

  // All rows of book_novel, ordered by Displayorder ascending.
  Recordset OpenListing();
  // The book_novel rows whose NovelID equals `novel_id` (compared as a
  // value, exactly).
  Recordset OpenBook(const std::u16string& novel_id);
  // The book_NovelContent rows whose NovelID equals `novel_id`, ordered by
  // Displayorder ascending.
  Recordset OpenChapters(const std::u16string& novel_id);

  // The number of rows of book_NovelContent, all books together.
  std::size_t ChapterRowCount();

  // Reads both tables now; throws DatabaseError when either is missing or
  // damaged, as every later query on it would.
  void CheckTables();

  // The book_NovelContent rows whose NovelID no book_novel row has, matched
  // as OpenChapters and OpenBook match (exactly, as a value): the rows that
  // OpenChapters gives to an id for which OpenBook finds no book. Rows whose
  // NovelID is NULL match no id and are not counted. Reads both tables when
  // they are not read yet and throws DatabaseError as CheckTables does.
  OrphanChapters FindOrphanChapters();

  // Releases the file; later queries that need it throw (those for a book's
  // chapter rows always do). Rows already read stay readable through open
  // recordsets.
  void Close();

  const std::u16string& path() const { return path_; }

 private:
  struct Handle;
  struct ChapterIndex;

  std::shared_ptr<const TableData> Books();
  const ChapterIndex& Chapters();
  void ReadBooks();
  void ReadChapters();
  template <typename Read>
  void ReadOnce(std::string& error, const Read& read);
  std::shared_ptr<const TableData> ReadTable(const char* name);

  std::u16string path_;
  // Guards everything below and every use of libmdb's handle.
  std::mutex mutex_;
  std::unique_ptr<Handle> handle_;
  std::shared_ptr<const TableData> books_;
  std::shared_ptr<const std::vector<std::uint32_t>> listing_;
  std::unordered_map<std::u16string, std::shared_ptr<const std::vector<std::uint32_t>>>
      books_by_id_;
  std::unique_ptr<ChapterIndex> chapters_;
  // The message of a table that could not be read, for every later query.
  std::string books_error_;
  std::string chapters_error_;
};

}  // namespace orvell::app
