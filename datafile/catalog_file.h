// BookCatalog: a book's catalog (book.json in each book folder of the
// target library): a keyed data file (data_file.h) whose values are
// strings; only the "chapter_<n>" and "info" values are JSON object texts.
//
// Entries: "version" (format version, "2" after opening), "chapter_<n>"
// (chapter record), "info" (book record), the plain book fields "id", "url",
// "title", "author", "count", "lastchapterurl", "lastchapter", and the
// entries the conversion adds ("isover", "read_<n>", "readtime").
//
// Records are written without whitespace, members in a fixed order:
//   chapter: {"url":"..","title":"..","vip":0,"index":1}
//   book:    {"id":..,"title":..,"author":..,"url":..,"count":..,"desc":..,
//             "cover":..,"lastchapterurl":..,"lastchapter":..} (all strings)
// String members are escaped by JsonEscape; the plain entries are not.
//
// Opening a catalog upgrades it: a file without "version" (every new file)
// gets "version" = 2; a version-1 file, whose records were member lists
// without braces, has every "chapter_" and "info" record wrapped in braces
// and then "version" = 2. Other versions are left alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "datafile/data_file.h"
#include "hash/hash_table.h"

namespace orvell::datafile {

inline constexpr int32_t kCatalogVersion = 2;

class BookCatalog : public KeyedFile {
 public:
  // Opens or creates file_name and upgrades it (see above). The errors of
  // KeyedFile come out of here unchanged.
  explicit BookCatalog(const std::u16string& file_name = {});

  void LoadFromFile(const std::u16string& file_name) override;
  void LoadFromStream(std::unique_ptr<Stream> stream, bool is_new = false,
                      const std::u16string& file_name = u"!MEMORY") override;

  // "chapter_<chapter_index>" = chapter record. vip and index are stored as
  // numbers: 0 when they are not decimal integers.
  void WriteChapter(int32_t chapter_index, std::u16string_view url, std::u16string_view title,
                    std::u16string_view vip, std::u16string_view index);
  // "info" = book record, then the plain entries id, url, title, author,
  // count, lastchapterurl, lastchapter (desc and cover only in the record).
  // Note the argument order differs from the member order of the record.
  void WriteBookInfo(std::u16string_view id, std::u16string_view url, std::u16string_view title,
                     std::u16string_view author, std::u16string_view count,
                     std::u16string_view last_chapter_url, std::u16string_view last_chapter,
                     std::u16string_view desc, std::u16string_view cover);
  // Stores InfoToJson(info) under key with the given time mode.
  void WriteInfo(std::u16string_view key, hash::RecordFields& info,
                 UpdateTime update_time = UpdateTime::kNow);
  // {"key":"value",...} in the table's iteration order (bucket order), keys
  // as they are, values escaped; "{}" for an empty table. Restarts the
  // table's iteration.
  static std::u16string InfoToJson(hash::RecordFields& info);
  // Records are read back by FieldsFromJson and ReadRecord (catalog_records.h).

 private:
  void UpgradeFormat();
};

}  // namespace orvell::datafile
