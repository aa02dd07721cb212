#include "datafile/catalog_file.h"

#include <algorithm>
#include <charconv>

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

// "name":<decimal>, 0 for text that is not a 32-bit integer
void AppendIntegerMember(std::u16string& out, std::u16string_view name, std::u16string_view text) {
  int32_t value = 0;
  if (!TextToInteger(text, value)) value = 0;
  out += u'"';
  out += name;
  out += u"\":";
  out += IntegerToText(value);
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
    WriteInteger(kVersionKey, kCatalogVersion, UpdateTime::kNow);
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
    WriteString(key, u"{" + value + u"}", UpdateTime::kNow);
  });
  WriteInteger(kVersionKey, kCatalogVersion, UpdateTime::kNow);
}

void BookCatalog::WriteChapter(int32_t chapter_index, std::u16string_view url,
                               std::u16string_view title, std::u16string_view vip,
                               std::u16string_view index) {
  // One record a chapter: built in one allocation (escapes aside), and
  // written without a copy handed back.
  std::u16string record;
  record.reserve(url.size() + title.size() + 64);
  record += u'{';
  AppendStringMember(record, u"url", url);
  record += u',';
  AppendStringMember(record, u"title", title);
  record += u',';
  AppendIntegerMember(record, u"vip", vip);
  record += u',';
  AppendIntegerMember(record, u"index", index);
  record += u'}';
  constexpr std::u16string_view kPrefix = u"chapter_";
  char16_t key[kPrefix.size() + 12];
  std::copy(kPrefix.begin(), kPrefix.end(), key);
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, chapter_index).ptr;
  std::copy(digits, end, key + kPrefix.size());
  PutString(std::u16string_view(key, kPrefix.size() + static_cast<size_t>(end - digits)), record,
            UpdateTime::kNow);
}

void BookCatalog::WriteBookInfo(std::u16string_view id, std::u16string_view url,
                                std::u16string_view title, std::u16string_view author,
                                std::u16string_view count, std::u16string_view last_chapter_url,
                                std::u16string_view last_chapter, std::u16string_view desc,
                                std::u16string_view cover) {
  const std::pair<std::u16string_view, std::u16string_view> members[] = {
      {u"id", id},
      {u"title", title},
      {u"author", author},
      {u"url", url},
      {u"count", count},
      {u"desc", desc},
      {u"cover", cover},
      {u"lastchapterurl", last_chapter_url},
      {u"lastchapter", last_chapter},
  };
  std::u16string record = u"{";
  for (const auto& [name, value] : members) {
    if (record.size() > 1) record += u',';
    AppendStringMember(record, name, value);
  }
  record += u'}';
  WriteString(u"info", record, UpdateTime::kNow);

  WriteString(u"id", id, UpdateTime::kNow);
  WriteString(u"url", url, UpdateTime::kNow);
  WriteString(u"title", title, UpdateTime::kNow);
  WriteString(u"author", author, UpdateTime::kNow);
  WriteString(u"count", count, UpdateTime::kNow);
  WriteString(u"lastchapterurl", last_chapter_url, UpdateTime::kNow);
  WriteString(u"lastchapter", last_chapter, UpdateTime::kNow);
}

std::u16string BookCatalog::InfoToJson(hash::RecordFields& info) {
  std::u16string json = u"{";
  info.Restart();
  bool first = true;
  while (info.Next()) {
    if (!first) json += u',';
    first = false;
    json += u'"';
    json += info.CurrentKey();
    json += u"\":\"";
    json += JsonEscape(info.Value());
    json += u'"';
  }
  json += u'}';
  return json;
}

void BookCatalog::WriteInfo(std::u16string_view key, hash::RecordFields& info,
                            UpdateTime update_time) {
  WriteString(key, InfoToJson(info), update_time);
}

}  // namespace orvell::datafile
