// The source library's open database and its shared book cursor, and the
// book listing that fills the window's list.
//
// A SourceLibrary belongs to whoever runs a listing or an import (the window,
// the import run); it replaces the connection and the book cursor when they
// are opened again, as the listing and the import expect. Opening and
// closing are for that owner's thread only. While the connection is open,
// other threads may query it (see source_db.h); the shared book cursor is
// one thread's at a time, so each worker thread of an import gets its own
// SourceLibrary through SharingConnection.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "source/source_db.h"

namespace orvell::app {

class SourceLibrary {
 public:
  // Opens the database file, replacing (and releasing) the open one. Throws
  // DatabaseError ("Cannot open file" with the system's reason when the file
  // cannot be opened for reading); after a failure no connection is open.
  void OpenConnection(const std::u16string& path);
  bool connected() const { return connection_ != nullptr; }
  // The open connection; throws DatabaseError when none is open.
  SourceConnection& connection();
  // The shared cursor over book_novel rows (the listing, the book lookup).
  Recordset& book_cursor() { return book_cursor_; }
  // Closes the book cursor and lets go of the connection; the connection
  // itself closes once no library that shares it holds it any more.
  void CloseConnection();

  // A library for another thread: the same open connection (queries on it
  // are serialised by the connection's own lock) and a book cursor of its
  // own. It holds a share of the connection until its CloseConnection or its
  // end; opening a connection on it replaces its share only.
  SourceLibrary SharingConnection() const;

 private:
  std::shared_ptr<SourceConnection> connection_;
  Recordset book_cursor_;
};

// The log line that tells chapter rows of no book: this, the row count,
// " 个章节不属于任何一本书（NovelID：", the named NovelIDs joined by "、" ("等"
// after them when there are more), then "），数据库可能已损坏".
inline constexpr char16_t kOrphanChaptersText[] = u"数据库中有 ";

// The log line for `orphans`; empty when there are none.
std::u16string OrphanChaptersLine(const OrphanChapters& orphans);

// Called once per book with (NovelID, NovelName).
using BookReceiver =
    std::function<void(const std::u16string& novel_id, const std::u16string& novel_name)>;

// Opens `database_path` on `library`, walks book_novel in Displayorder order
// and reports each book, then checks that the chapter table can be read.
// Returns true when every row was walked and both tables are whole (then the
// cursor and the connection are closed again); false when opening or reading
// failed part-way or a table is damaged: the books reported so far stay
// reported, nothing is closed, nothing is printed; `error`, when given,
// receives the message. library.connected() then tells a database that
// could not be opened (false) from one that failed while it was read.
bool ListBooks(SourceLibrary& library, const std::u16string& database_path,
               const BookReceiver& receiver, std::string* error = nullptr);

}  // namespace orvell::app
