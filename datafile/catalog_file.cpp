#include "datafile/catalog_file.h"

#include <algorithm>
#include <cassert>
#include <charconv>

#include "base/unicode.h"
#include "datafile/json_escape.h"
#include "datafile/value_text.h"

namespace orvell::datafile {

namespace {

constexpr std::u16string_view kVersionKey = u"version";

// "name":"escaped value"
void AppendStringMember(std::u16string& out, std::u16string_view name, std::u16string_view value) {
  out += u'"';
  out += name;
  out += u"\":\"";
  AppendJsonEscaped(out, value);
  out += u'"';
}

// "name":<decimal>
void AppendIntegerMember(std::u16string& out, std::u16string_view name, int32_t value) {
  out += u'"';
  out += name;
  out += u"\":";
  out += IntegerToText(value);
}

// The key "<prefix><number>", built in `buffer`: a chapter takes two keys,
// and a key built in place takes no allocation.
std::u16string_view NumberedKey(std::u16string_view prefix, int32_t number, KeyField& buffer) {
  char digits[11];  // "-2147483648"
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  assert(prefix.size() + sizeof digits <= buffer.size());
  std::copy(prefix.begin(), prefix.end(), buffer.begin());
  std::copy(digits, end, buffer.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
  return {buffer.data(), prefix.size() + static_cast<size_t>(end - digits)};
}

}  // namespace

BookCatalog::BookCatalog(const std::u16string& file_name) : KeyedFile() {
  // The base constructor cannot reach this class's LoadFromFile, so the
  // catalog opens (and upgrades) its file here.
  if (!file_name.empty()) BookCatalog::LoadFromFile(file_name);
}

void BookCatalog::LoadFromFile(const std::u16string& file_name) {
  KeyedFile::LoadFromFile(file_name);
  UpgradeFormat();
}

void BookCatalog::LoadFromStream(std::unique_ptr<Stream> stream, bool is_new,
                                 const std::u16string& file_name) {
  KeyedFile::LoadFromStream(std::move(stream), is_new, file_name);
  UpgradeFormat();
}

void BookCatalog::UpgradeFormat() {
  // A file without a version entry is taken to be in the current format.
  if (FindKey(kVersionKey) < 0) {
    WriteInteger(kVersionKey, kCatalogVersion);
    return;
  }
  if (ReadInteger(kVersionKey, 1) != 1) return;
  // Version 1 stored the records as bare member lists; wrap them in braces.
  // The rewrites happen inside the walk: each grows its entry by 4 bytes and
  // the later records' offsets are corrected before they are read.
  GetValues([this](const std::u16string& key, const std::u16string& value, double, bool&) {
    if (key.find(u"chapter_") == std::u16string::npos && key != u"info") return;
    // A key field without terminator (36 characters) cannot be written back.
    if (key.size() > static_cast<size_t>(kMaxKeyLength)) return;
    WriteString(key, u"{" + value + u"}");
  });
  WriteInteger(kVersionKey, kCatalogVersion);
}

void BookCatalog::WriteChapter(int32_t number, const ChapterRecord& chapter) {
  KeyField key;
  if (chapter.read_time) {
    WriteString(NumberedKey(u"read_", number, key), Decimal(*chapter.read_time));
  }
  // One record a chapter: built in one allocation (escapes aside).
  std::u16string record;
  record.reserve(chapter.url.size() + chapter.title.size() + 64);
  record += u'{';
  AppendStringMember(record, u"url", chapter.url);
  record += u',';
  AppendStringMember(record, u"title", chapter.title);
  record += u',';
  AppendIntegerMember(record, u"vip", chapter.vip);
  record += u',';
  AppendIntegerMember(record, u"index", chapter.index);
  record += u'}';
  WriteString(NumberedKey(u"chapter_", number, key), record);
}

void BookCatalog::WriteBook(const BookRecord& book) {
  const std::u16string count = Decimal(book.chapter_count);
  const std::pair<std::u16string_view, std::u16string_view> members[] = {
      {u"id", book.id},
      {u"title", book.title},
      {u"author", book.author},
      {u"url", book.url},
      {u"count", count},
      {u"desc", book.desc},
      {u"cover", book.cover},
      {u"lastchapterurl", book.last_chapter_url},
      {u"lastchapter", book.last_chapter},
  };
  std::u16string record = u"{";
  for (const auto& [name, value] : members) {
    if (record.size() > 1) record += u',';
    AppendStringMember(record, name, value);
  }
  record += u'}';

  // The catalog holds the book twice: the "info" record, which ReadRecord
  // reads back (catalog_records.h), and the plain entries, unescaped, which
  // are what the target reader reads for those fields. They go in this
  // order, the plain entries in two rounds, as a converted book's catalog
  // has always had them (catalog_file_test.cpp and import_run_test.cpp
  // CatalogEntriesInOrder pin it). The first round writes each plain field
  // the record has. The second looks redundant but is deliberate: it writes
  // "id", "title", "author" and "count" again with the same values
  // (rewritten in place, so only their update times change), adds "isover",
  // and empties the plain "lastchapterurl", so that the target reader finds
  // no last chapter address for the book while the record keeps it. One
  // round instead of two would give those entries earlier update times;
  // dropping the second would leave the address in "lastchapterurl".
  WriteString(u"info", record);
  for (const auto& [key, value] : {
           std::pair<std::u16string_view, std::u16string_view>{u"id", book.id},
           {u"url", book.url},
           {u"title", book.title},
           {u"author", book.author},
           {u"count", count},
           {u"lastchapterurl", book.last_chapter_url},
           {u"lastchapter", book.last_chapter},
           // the second round
           {u"id", book.id},
           {u"title", book.title},
           {u"author", book.author},
           {u"count", count},
           {u"isover", book.finished ? u"1" : u"0"},
           {u"lastchapterurl", u""},
       }) {
    WriteString(key, value);
  }
  if (book.read_time) WriteString(u"readtime", Decimal(*book.read_time));
}

}  // namespace orvell::datafile
