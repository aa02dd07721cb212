// Opens arbitrary bytes as a source database and reads everything the import
// reads: the listing, every book row and its chapter rows, every column as
// text and as a number. Damaged files must fail with DatabaseError, never
// crash, and a table that failed once fails every later query with the same
// message (a damaged table never answers part of a query). A chapter table
// that read whole gives every book its rows when they are read again, and the
// same number each time. The bytes go through a file because the reader opens
// files by name.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/unicode.h"
#include "source/source_db.h"

using orvell::app::DatabaseError;
using orvell::app::Recordset;
using orvell::app::SourceConnection;

namespace {

void ReadAll(const Recordset& rs, std::size_t columns) {
  for (std::size_t c = 0; c < columns; ++c) {
    try {
      (void)rs.FieldByPosition(c);
    } catch (const DatabaseError&) {
    }
  }
  for (const char16_t* name : {u"NovelID", u"NovelName", u"ListUrl", u"Author", u"BookImg", u"id",
                               u"Title", u"ComeFrom"}) {
    try {
      (void)rs.FieldText(name);
    } catch (const DatabaseError&) {
    }
  }
  try {
    (void)rs.FieldReal(u"LastReadTime");
  } catch (const DatabaseError&) {
  }
  // The optional reads never throw.
  for (std::size_t c = 0; c < columns; ++c) (void)rs.TryFieldByPosition(c);
  (void)rs.TryFieldText(u"NovelID");
  (void)rs.TryFieldReal(u"LastReadTime");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct TempFile {
    std::string path = "/tmp/source_db_fuzz." + std::to_string(::getpid()) + ".mdb";
    ~TempFile() { std::remove(path.c_str()); }
  };
  static const TempFile temp;
  const std::string& path = temp.path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    SourceConnection db(orvell::FromUtf8(path));
    std::string chapter_error;
    try {
      (void)db.ChapterRowCount();
    } catch (const DatabaseError& e) {
      chapter_error = e.what();
    }
    Recordset books = db.OpenListing();
    int guard = 0;
    while (!books.AtEnd() && guard++ < 64) {
      ReadAll(books, 8);
      try {
        const std::u16string id = books.FieldText(u"NovelID");
        Recordset one = db.OpenBook(id);
        if (!one.AtEnd()) ReadAll(one, 8);
        Recordset chapters;
        try {
          chapters = db.OpenChapters(id);
        } catch (const DatabaseError& e) {
          if (chapter_error != e.what()) __builtin_trap();
          throw;
        }
        if (!chapter_error.empty()) __builtin_trap();  // a damaged table answered
        try {
          if (db.OpenChapters(id).RecordCount() != chapters.RecordCount()) __builtin_trap();
        } catch (const DatabaseError&) {
          __builtin_trap();  // rows that read once read again
        }
        while (!chapters.AtEnd()) {
          ReadAll(chapters, 6);
          chapters.Next();
        }
      } catch (const DatabaseError&) {
      }
      books.Next();
    }
  } catch (const DatabaseError&) {
  }
  return 0;
}
