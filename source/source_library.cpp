#include "source/source_library.h"

#include <cerrno>
#include <filesystem>

#include "base/unicode.h"
#include "platform/file_io.h"

namespace orvell::app {

void SourceLibrary::OpenConnection(const std::u16string& path) {
  book_cursor_.Close();
  connection_.reset();
  // The database reader says only that it cannot open a file; the system
  // says why (no rights, no such file).
  const std::filesystem::path file = PathFromText(path);
  if (const int error = CheckReadable(file))
    throw DatabaseError(FileErrorText("Cannot open file", file, error));
  connection_ = std::make_shared<SourceConnection>(path);
}

SourceLibrary SourceLibrary::SharingConnection() const {
  SourceLibrary shared;
  shared.connection_ = connection_;
  return shared;
}

SourceConnection& SourceLibrary::connection() {
  if (!connection_) throw DatabaseError("The connection is closed.");
  return *connection_;
}

void SourceLibrary::CloseConnection() {
  book_cursor_.Close();
  connection_.reset();
}

std::u16string OrphanChaptersLine(const OrphanChapters& orphans) {
  if (orphans.rows == 0) return {};
  std::u16string line =
      kOrphanChaptersText + Decimal(orphans.rows) + u" 个章节不属于任何一本书（NovelID：";
  for (std::size_t i = 0; i < orphans.novel_ids.size(); ++i) {
    if (i > 0) line += u"、";
    line += orphans.novel_ids[i];
  }
  if (orphans.id_count > orphans.novel_ids.size()) line += u"等";
  return line + u"），数据库可能已损坏";
}

bool ListBooks(SourceLibrary& library, const std::u16string& database_path,
               const BookReceiver& receiver, std::string* error) {
  try {
    library.OpenConnection(database_path);
    Recordset& cursor = library.book_cursor();
    cursor = library.connection().OpenListing();
    while (!cursor.AtEnd()) {
      std::u16string name = cursor.FieldText(u"NovelName");
      std::u16string id = cursor.FieldText(u"NovelID");
      receiver(id, name);
      cursor.Next();
    }
    // A library whose chapter table is damaged converts no book: say so now,
    // after the books are listed.
    library.connection().CheckTables();
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  library.CloseConnection();
  return true;
}

}  // namespace orvell::app
