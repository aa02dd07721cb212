/*
 * Checks that JSON text stored in a catalog comes back as a flat set of text fields. The tests
 * either build a file image with chosen update times or write through a BookCatalog, then call
 * ReadRecord or FieldsFromJson. The result goes through Fields into a sorted map, so a comparison
 * fails on a missing, extra or changed field, whatever order the record yields them in.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/unicode.h"
#include "datafile/catalog_records.h"
#include "datafile/data_file_test_util.h"
#include "json/json_model.h"

namespace orvell::datafile {
namespace {

using namespace orvell::datafile::testing;

// Every field of a record, by key.
std::map<std::u16string, std::u16string> Fields(hash::RecordFields& info) {
  std::map<std::u16string, std::u16string> out;
  // The walk position is kept in the record itself, so it is rewound before the first Next, and
  // the parameter cannot be const.
  info.Restart();
  while (info.Next()) out[info.CurrentKey()] = info.Value();
  return out;
}

TEST(CatalogRecords, BookRecordGetsTimesAndFlagsFromOtherEntries) {
  // 25569.5 is 1970-01-01 12:00, 25570.25 is 1970-01-02 06:00.
  auto f = OpenBytes<BookCatalog>(FileOf({
      Str(u"version", u"2"),
      Str(u"info", u"{\"id\":\"b1\",\"title\":\"雾港\"}", 25569.5),
      Str(u"isover", u"1"),
      Str(u"readtime", u"1700000000", 25570.25),
      Str(u"rankstar", u"4"),
  }));
  // The time fields come from the update stamps of the entries, not from their text: half a day
  // past 25569 is 43200 seconds, and 1.25 days is 108000. The text 1700000000 stored under
  // "readtime" is therefore absent from the result.
  auto info = ReadRecord(*f, u"info", u"");
  EXPECT_EQ(Fields(*info), (std::map<std::u16string, std::u16string>{
                               {u"id", u"b1"},
                               {u"title", u"雾港"},
                               {u"time", u"43200"},
                               {u"readtime", u"108000"},
                               {u"isover", u"1"},
                               {u"rankstar", u"4"},
                           }));
}

TEST(CatalogRecords, MissingEntriesGiveZeroes) {
  auto f = OpenBytes<BookCatalog>(FileOf({
      Str(u"version", u"2"),
      Str(u"info", u"{\"id\":\"b1\"}", 25569.0),
  }));
  auto info = ReadRecord(*f, u"info", u"");
  // ReadUpdateTime answers the current time for an absent key, so ReadRecord asks KeyExists first;
  // that is what makes "readtime" a fixed "0" here. "time" is 0 because the stamp 25569.0 is
  // exactly 1970-01-01.
  EXPECT_EQ(Fields(*info), (std::map<std::u16string, std::u16string>{
                               {u"id", u"b1"},
                               {u"time", u"0"},
                               {u"readtime", u"0"},
                               {u"isover", u"0"},
                               {u"rankstar", u"0"},
                           }));

  // The extra fields belong to the key "info" spelt exactly so, and to a
  // record that has members.
  EXPECT_EQ(Fields(*ReadRecord(*f, u"Info", u"")),
            (std::map<std::u16string, std::u16string>{{u"id", u"b1"}}));
  // An empty object parses to no fields, and ReadRecord returns before it adds the four extras.
  f->WriteString(u"info", u"{}");
  EXPECT_EQ(ReadRecord(*f, u"info", u"")->ItemCount(), 0);
}

TEST(CatalogRecords, RecordsWrittenByTheCatalogReadBack) {
  BookCatalog f(u"!MEMORY");
  f.WriteChapter(3, {.url = u"http://a/3.html", .title = u"第3章 \"雾\"", .vip = 1, .index = 7});
  f.WriteBook({.id = u"id9",
               .url = u"http://a/",
               .title = u"Tit\\le \"q\"\r\n",
               .author = u"林汐",
               .chapter_count = 12,
               .desc = u"desc\tline",
               .cover = u"cover.jpg",
               .last_chapter_url = u"http://a/12.html",
               .last_chapter = u"第12章",
               .finished = true});

  auto chapter = ReadRecord(f, u"chapter_3", u"");
  EXPECT_EQ(Fields(*chapter), (std::map<std::u16string, std::u16string>{
                                  {u"url", u"http://a/3.html"},
                                  {u"title", u"第3章 \"雾\""},
                                  {u"vip", u"1"},
                                  {u"index", u"7"},
                              }));

  auto book = ReadRecord(f, u"info", u"");
  // Nine members from the JSON below plus time, readtime, isover and rankstar. "time" is not
  // compared, since it holds the moment of the write.
  EXPECT_EQ(book->ItemCount(), 13);
  auto fields = Fields(*book);
  const std::map<std::u16string, std::u16string> written = {
      {u"id", u"id9"},
      {u"title", u"Tit\\le \"q\"\r\n"},
      {u"author", u"林汐"},
      {u"url", u"http://a/"},
      {u"count", u"12"},
      {u"desc", u"desc\tline"},
      {u"cover", u"cover.jpg"},
      {u"lastchapterurl", u"http://a/12.html"},
      {u"lastchapter", u"第12章"},
  };
  for (const auto& [key, value] : written) EXPECT_EQ(fields[key], value) << ToUtf8(key);
  EXPECT_EQ(fields[u"isover"], u"1");  // from the plain entry
}

TEST(CatalogRecords, FieldsFromJsonFlattensValues) {
  auto info = FieldsFromJson(
      u"{\"n\":null,\"t\":true,\"f\":FALSE,\"i\":-9223372036854775808,\"d\":2.50,\"e\":1e20,"
      u"\"s\":\"\\u96FE\",\"l\":[1,2],\"o\":{\"x\":1},\"I\":5}");
  // Keys match without regard to case, so "I" replaces the value of "i" while the first spelling
  // stays. The smallest 64-bit integer must still parse, though its text is overwritten.
  EXPECT_EQ(Fields(*info), (std::map<std::u16string, std::u16string>{
                               {u"n", u""},
                               {u"t", u"true"},
                               {u"f", u"false"},
                               {u"i", u"5"},  // a repeated key: the later value
                               {u"d", u"2.5"},
                               {u"e", u"1E20"},
                               {u"s", u"雾"},
                               {u"l", u"{LISTOBJ}"},
                               {u"o", u"{OBJECT}"},
                           }));

  auto list = FieldsFromJson(u"[\"a\", 2, [], {}]");
  EXPECT_EQ(Fields(*list),
            (std::map<std::u16string, std::u16string>{
                {u"0", u"a"}, {u"1", u"2"}, {u"2", u"{LISTOBJ}"}, {u"3", u"{OBJECT}"}}));

  // Blank text gives an empty record instead of an error; ReadRecord relies on this when a key is
  // absent and the fallback is empty.
  EXPECT_EQ(FieldsFromJson(u"")->ItemCount(), 0);
  EXPECT_EQ(FieldsFromJson(u" \r\n")->ItemCount(), 0);
}

TEST(CatalogRecords, FaultyTextRaisesAndAbsentKeysUseTheDefault) {
  BookCatalog f(u"!MEMORY");
  f.WriteString(u"chapter_1", u"\"url\":\"u\"");  // a version-1 record never upgraded
  // Caught by hand because the message is checked too: it carries the position and the text that
  // failed.
  try {
    (void)ReadRecord(f, u"chapter_1", u"");
    FAIL() << "no error";
  } catch (const json::JsonError& e) {
    EXPECT_STREQ(e.what(), "Unexpected character at position 0 - \"url\":\"u\"");
  }
  // The fallback is JSON text that takes the same path through the parser as a stored value, so a
  // malformed one raises as well.
  EXPECT_EQ(Fields(*ReadRecord(f, u"chapter_2", u"{\"title\":\"none\"}")),
            (std::map<std::u16string, std::u16string>{{u"title", u"none"}}));
  EXPECT_EQ(ReadRecord(f, u"chapter_2", u"")->ItemCount(), 0);
  EXPECT_THROW((void)ReadRecord(f, u"chapter_2", u"{\"a\":}"), json::JsonError);
}

}  // namespace
}  // namespace orvell::datafile
