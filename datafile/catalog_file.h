// BookCatalog: a book's catalog (book.json in each book folder of the
// target library): a keyed data file (data_file.h) whose values are
// strings; only the "chapter_<n>" and "info" values are JSON object texts.
//
// Entries: "version" (format version, "2" after opening), and what
// WriteChapter and WriteBook write: per chapter "read_<n>" (when it was last
// read, Unix seconds) and "chapter_<n>" (chapter record); per book "info"
// (book record) and the plain book entries "id", "url", "title", "author",
// "count", "lastchapterurl", "lastchapter", "isover" and "readtime".
//
// Records are written without whitespace, members in a fixed order:
//   chapter: {"url":"..","title":"..","vip":0,"index":1}
//   book:    {"id":..,"title":..,"author":..,"url":..,"count":..,"desc":..,
//             "cover":..,"lastchapterurl":..,"lastchapter":..} (all strings)
// String members are escaped by AppendJsonEscaped; the plain entries are not.
//
// Opening a catalog upgrades it: a file without "version" (every new file)
// gets "version" = 2; a version-1 file, whose records were member lists
// without braces, has every "chapter_" and "info" record wrapped in braces
// and then "version" = 2. Other versions are left alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "datafile/data_file.h"

namespace orvell::datafile {

inline constexpr int32_t kCatalogVersion = 2;

// What the catalog says of one chapter. The views must stay valid for the
// call that writes the record.
struct ChapterRecord {
  std::u16string_view url{};    // "url": its address
  std::u16string_view title{};  // "title"
  int32_t vip = 0;              // "vip"
  int32_t index = 0;            // "index": its place in the book, from 1
  // "read_<n>": when it was last read, in Unix seconds; none for a chapter
  // never read (no entry).
  std::optional<int64_t> read_time{};
};

// What the catalog says of the book: its "info" record and its plain
// entries. The views must stay valid for the call that writes them.
struct BookRecord {
  std::u16string_view id{};                // "id"
  std::u16string_view url{};               // "url": the list page's address, or the id
  std::u16string_view title{};             // "title"
  std::u16string_view author{};            // "author"
  int64_t chapter_count = 0;               // "count"
  std::u16string_view desc{};              // the record's "desc"
  std::u16string_view cover{};             // the record's "cover"
  std::u16string_view last_chapter_url{};  // the record's "lastchapterurl"; the entry is ""
  std::u16string_view last_chapter{};      // "lastchapter": the last chapter's title
  bool finished = false;                   // "isover": "1" or "0"
  // "readtime": the latest read of a chapter, in Unix seconds; none when no
  // chapter was read (no entry).
  std::optional<int64_t> read_time{};
};

class BookCatalog : public KeyedFile {
 public:
  // Opens or creates file_name and upgrades it (see above). The errors of
  // KeyedFile come out of here unchanged.
  explicit BookCatalog(const std::u16string& file_name = {});

  void LoadFromFile(const std::u16string& file_name) override;
  void LoadFromStream(std::unique_ptr<Stream> stream, bool is_new = false,
                      const std::u16string& file_name = u"!MEMORY") override;

  // "read_<number>" when the chapter has a read time, then
  // "chapter_<number>" = its record.
  void WriteChapter(int32_t number, const ChapterRecord& chapter);
  // "info" = the book record, then the book's plain entries (the order and
  // why: WriteBook in catalog_file.cpp).
  void WriteBook(const BookRecord& book);
  // Records are read back by FieldsFromJson and ReadRecord (catalog_records.h).

 private:
  void UpgradeFormat();
};

}  // namespace orvell::datafile
