/*
 * Checks what a book catalog does to its file on opening and what it writes for chapters and
 * books. The opening tests feed hand-made data files to BookCatalog, from disk or from memory, and
 * compare entries, update times or whole bytes after the upgrade. The writing tests start from a
 * new catalog, which already holds its version entry, and compare all entries in file order. The
 * last test runs the same writes on a disk file and on a memory stream and expects equal bytes.
 */
#include "datafile/catalog_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/day_count.h"
#include "base/test_scratch_dir.h"
#include "base/unicode.h"
#include "datafile/data_file_test_util.h"
#include "datafile/value_text.h"

namespace orvell::datafile {
namespace {

using namespace orvell::datafile::testing;

// Lists keys and values in the order in which the file holds them, so a comparison with this list
// checks the order of the entries too.
std::vector<std::pair<std::u16string, std::u16string>> Entries(KeyedFile& f) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  f.GetValues([&](const std::u16string& k, const std::u16string& v, double, bool&) {
    out.emplace_back(k, v);
  });
  return out;
}

TEST(CatalogOpenTest, NewCatalogHoldsVersionTwo) {
  BookCatalog f(u"!MEMORY");
  // Nothing was written by the test: opening the catalog added the version entry.
  EXPECT_EQ(Entries(f), (decltype(Entries(f)){{u"version", u"2"}}));
  EXPECT_EQ(BytesOf(f).size(), 100u);
}

TEST(CatalogOpenTest, NewCatalogOnDisk) {
  const ScratchDir dir("catalog_test");
  const auto path = dir / "catalog.json";
  { BookCatalog f(TextFromPath(path)); }
  // The block above has ended, so the catalog is closed. A plain KeyedFile does no catalog
  // upgrade, so the entry found here was written by the catalog.
  KeyedFile plain(TextFromPath(path));
  EXPECT_EQ(plain.KeyCount(), 1);
  EXPECT_EQ(plain.ReadInteger(u"version", 0), 2);
}

TEST(CatalogOpenTest, FilesOnDiskUpgradedOrLeftAlone) {
  const ScratchDir scratch("catalog_disk_test");
  const std::filesystem::path& dir = scratch.path();
  const auto write = [](const std::filesystem::path& p, const Bytes& b) {
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // complete before the next line opens it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  const auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  // A broken catalog raises out of the constructor and keeps its bytes.
  const Bytes broken = FileOf({Str(u"version", u"1"), Str(u"chapter_0", u"x"),
                               EntrySpec(u"chapter_1", Utf16Data(u"y"), 294)});
  write(dir / "broken.json", broken);
  EXPECT_THROW(BookCatalog f(TextFromPath(dir / "broken.json")), BrokenEntryError);
  // The broken file is marked as version 1 and has a sound chapter_0 before the bad entry. Equal
  // bytes show that chapter_0 was not wrapped in braces before the error came.
  EXPECT_EQ(read(dir / "broken.json"), broken);

  write(dir / "v1.json", FileOf({Str(u"version", u"1"), Str(u"chapter_0", u"\"a\":1")}));
  { BookCatalog f(TextFromPath(dir / "v1.json")); }
  KeyedFile plain(TextFromPath(dir / "v1.json"));
  EXPECT_EQ(plain.ReadString(u"chapter_0"), u"{\"a\":1}");
  EXPECT_EQ(plain.ReadString(u"version"), u"2");
}

TEST(CatalogOpenTest, VersionOneRecordsAreWrappedOnce) {
  // "chapter_" may stand anywhere in a key, so "old_chapter_9" is wrapped, but "lastchapter" lacks
  // the underscore. Case counts as well: "Info" and "Chapter_1" keep their values, even with
  // "info" in the same file.
  const Bytes v1 = FileOf({
      Str(u"version", u"1", 10),
      Str(u"chapter_0", u"\"url\":\"u\",\"title\":\"T\",\"vip\":0,\"index\":1", 10),
      Str(u"lastchapter", u"last", 10),
      Str(u"Info", u"plain", 10),
      Str(u"read_3", u"1700000000", 10),
      Str(u"info", u"\"id\":\"x\"", 10),
      Str(u"old_chapter_9", u"m", 10),
      Str(u"Chapter_1", u"c", 10),
  });
  // Taken before the file is opened, as a lower bound for the update times that the upgrade sets.
  const double before = NowDayCount();
  auto f = OpenBytes<BookCatalog>(v1);
  const decltype(Entries(*f)) expected = {
      {u"version", u"2"},
      {u"chapter_0", u"{\"url\":\"u\",\"title\":\"T\",\"vip\":0,\"index\":1}"},
      {u"lastchapter", u"last"},
      {u"Info", u"plain"},
      {u"read_3", u"1700000000"},
      {u"info", u"{\"id\":\"x\"}"},
      {u"old_chapter_9", u"{m}"},
      {u"Chapter_1", u"c"},
  };
  EXPECT_EQ(Entries(*f), expected);
  EXPECT_GE(f->ReadUpdateTime(u"chapter_0"), before);  // rewritten entries are stamped now
  // An entry that is not wrapped is not rewritten either and keeps the time it was built with.
  EXPECT_EQ(f->ReadUpdateTime(u"lastchapter"), 10);
  // Opening the upgraded bytes again changes nothing.
  const Bytes upgraded = BytesOf(*f);
  auto again = OpenBytes<BookCatalog>(upgraded);
  // The bytes include the update times, so this would also catch an entry rewritten with the same
  // value, not just a second pair of braces.
  EXPECT_EQ(BytesOf(*again), upgraded);
}

TEST(CatalogOpenTest, VersionTextDecidesTheUpgrade) {
  struct Case {
    const char* name;
    std::u16string version;
    bool upgraded;
    std::u16string version_after;
  };
  // A version that is no number is read as the default 1 and upgraded, while 3 is left alone. The
  // key is spelled "VERSION" in the file and still found, and it stands after the chapter, so the
  // upgrade does not depend on its place.
  const Case cases[] = {
      {"one", u"1", true, u"2"},
      {"not a number", u"x", true, u"2"},
      {"two", u"2", false, u"2"},
      {"three", u"3", false, u"3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = OpenBytes<BookCatalog>(FileOf({Str(u"chapter_1", u"a"), Str(u"VERSION", c.version)}));
    EXPECT_EQ(f->ReadString(u"chapter_1"), c.upgraded ? u"{a}" : u"a");
    EXPECT_EQ(f->ReadString(u"version"), c.version_after);
  }
}

TEST(CatalogOpenTest, BrokenCatalogFailsInTheConstructor) {
  // Without a file name the constructor opens nothing, so both errors come out of LoadFromStream,
  // the second on an object whose first load has failed.
  BookCatalog f;
  EXPECT_THROW(f.LoadFromStream(std::make_unique<MemoryStream>(
                   FileOf({Str(u"a", u"1"), EntrySpec(u"b", Bytes(4), 7)}))),
               BrokenEntryError);
  EXPECT_THROW(f.LoadFromStream(std::make_unique<MemoryStream>(Bytes{1, 2, 3, 4, 5, 6, 7, 8})),
               DataFileError);
}

TEST(CatalogWriteTest, ChapterRecords) {
  struct Case {
    const char* name;
    int32_t number;
    ChapterRecord chapter;
    std::vector<std::pair<std::u16string, std::u16string>> entries;  // written, in order
  };
  // The numbers go out as given, with no range check: vip -1 and index 0 are kept. INT32_MIN has
  // 11 characters, which is the most that a numbered key has to hold. The Chinese character stays
  // as it is in the record, while quotes, backslashes and line ends are escaped.
  const Case cases[] = {
      {"first chapter, never read",
       0,
       {.url = u"u", .title = u"T", .index = 1},
       {{u"chapter_0", u"{\"url\":\"u\",\"title\":\"T\",\"vip\":0,\"index\":1}"}}},
      {"read: its read time goes first",
       12,
       {.url = u"", .title = u"", .index = 13, .read_time = 1330892130},
       {{u"read_12", u"1330892130"},
        {u"chapter_12", u"{\"url\":\"\",\"title\":\"\",\"vip\":0,\"index\":13}"}}},
      {"escaped texts, vip, a read time before 1970",
       3,
       {.url = u"a\\b", .title = u"say \"hi\"\r\n\u7b2c", .vip = 1, .index = 0, .read_time = -5},
       {{u"read_3", u"-5"},
        {u"chapter_3",
         u"{\"url\":\"a\\\\b\",\"title\":\"say \\\"hi\\\"\\r\\n\u7b2c\",\"vip\":1,\"index\":0}"}}},
      {"extreme numbers",
       INT32_MIN,
       {.url = u"x", .title = u"y", .vip = -1, .index = INT32_MAX},
       {{u"chapter_-2147483648",
         u"{\"url\":\"x\",\"title\":\"y\",\"vip\":-1,\"index\":2147483647}"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BookCatalog f(u"!MEMORY");
    f.WriteChapter(c.number, c.chapter);
    auto expected = c.entries;
    // Opening the new catalog has put the version entry in front of whatever the case writes.
    expected.insert(expected.begin(), {u"version", u"2"});
    EXPECT_EQ(Entries(f), expected);
  }
  // Rewriting a chapter keeps its place.
  BookCatalog f(u"!MEMORY");
  f.WriteChapter(0, {.url = u"u", .title = u"T", .index = 1});
  f.WriteChapter(1, {.url = u"u", .title = u"T", .index = 2});
  f.WriteChapter(0, {.url = u"v", .title = u"T2", .vip = 1, .index = 2});
  // Position 0 is the version entry, so chapter_0 is still at 1 although chapter_1 was written
  // between its two versions.
  EXPECT_EQ(f.FindKey(u"chapter_0"), 1);
  EXPECT_EQ(f.ReadString(u"chapter_0"), u"{\"url\":\"v\",\"title\":\"T2\",\"vip\":1,\"index\":2}");
}

TEST(CatalogWriteTest, BookRecordAndPlainEntries) {
  const std::u16string title = u"A \"quoted\" \\ title\r\nline 2";
  // The record holds views, so `title` has to outlive it and every case that copies it.
  const BookRecord finished{.id = u"id1",
                            .url = u"http://x/y",
                            .title = title,
                            .author = u"au",
                            .chapter_count = 12,
                            .desc = u"D\tesc",
                            .cover = u"cover.jpg",
                            .last_chapter_url = u"http://x/last",
                            .last_chapter = u"Last",
                            .finished = true,
                            .read_time = 1353395159};
  const std::u16string finished_info =
      u"{\"id\":\"id1\",\"title\":\"A \\\"quoted\\\" \\\\ title\\r\\nline 2\",\"author\":\"au\","
      u"\"url\":\"http://x/y\",\"count\":\"12\",\"desc\":\"D\tesc\",\"cover\":\"cover.jpg\","
      u"\"lastchapterurl\":\"http://x/last\",\"lastchapter\":\"Last\"}";
  struct Case {
    const char* name;
    BookRecord book;
    std::vector<std::pair<std::u16string, std::u16string>> entries;  // in file order
  };
  // The title is escaped inside "info" and unescaped in its plain entry. "lastchapterurl" is
  // written twice and ends up empty, yet keeps the place of its first writing, before
  // "lastchapter"; "isover" is new in the second round and so comes after it. A book without a
  // read time gets no "readtime" entry.
  const Case cases[] = {
      {"finished, read",
       finished,
       {{u"version", u"2"},
        {u"info", finished_info},
        {u"id", u"id1"},
        {u"url", u"http://x/y"},
        {u"title", title},
        {u"author", u"au"},
        {u"count", u"12"},
        {u"lastchapterurl", u""},  // the record keeps the address
        {u"lastchapter", u"Last"},
        {u"isover", u"1"},
        {u"readtime", u"1353395159"}}},
      {"no chapters, never read",
       {.id = u"id2", .url = u"id2"},
       {{u"version", u"2"},
        {u"info",
         u"{\"id\":\"id2\",\"title\":\"\",\"author\":\"\",\"url\":\"id2\",\"count\":\"0\","
         u"\"desc\":\"\",\"cover\":\"\",\"lastchapterurl\":\"\",\"lastchapter\":\"\"}"},
        {u"id", u"id2"},
        {u"url", u"id2"},
        {u"title", u""},
        {u"author", u""},
        {u"count", u"0"},
        {u"lastchapterurl", u""},
        {u"lastchapter", u""},
        {u"isover", u"0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BookCatalog f(u"!MEMORY");
    f.WriteBook(c.book);
    EXPECT_EQ(Entries(f), c.entries);
  }
}

// The bytes of a data file with every entry's update time set to zero.
Bytes WithoutUpdateTimes(Bytes file) {
  // Walks from entry to entry: each is a header of fixed size followed by as many data bytes as
  // the size field in that header says. The times have to be blanked because the two files
  // compared below are written at different moments.
  for (size_t at = kFileHeaderSize; at + kEntryHeaderSize <= file.size();) {
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at + kUpdateOffset), 8, 0);
    at += kEntryHeaderSize + static_cast<size_t>(DecodeInt32(file.data() + at + kSizeOffset));
  }
  return file;
}

// What the import writes to one book's catalog, in its order: chapter and
// read entries, then the book record and the plain entries.
void WriteBook(BookCatalog& f, int chapters, const std::u16string& title) {
  for (int n = 0; n < chapters; ++n) {
    const std::u16string i = IntegerToText(n);
    const std::u16string url = u"http://example.com/b/" + i + u".html";
    const std::u16string chapter_title = title + u" " + i;
    // The record only views its texts, so url and chapter_title are named variables that live
    // until WriteChapter has run.
    ChapterRecord chapter{.url = url, .title = chapter_title, .index = n + 1};
    // Chapters with an even number count as read, so entries with and without a "read_<n>" before
    // them alternate.
    if (n % 2 == 0) chapter.read_time = 1330892100 + n;
    f.WriteChapter(n, chapter);
  }
  const std::u16string last_title = title + u" last";
  f.WriteBook({.id = u"0123456789abcdef",
               .url = u"http://example.com/b/",
               .title = title,
               .author = u"作者",
               .chapter_count = chapters,
               .desc = u"简介\r\n第二行",
               .last_chapter_url = u"http://example.com/b/last.html",
               .last_chapter = last_title,
               .finished = true,
               .read_time = 1353395159});
}

// A catalog built in memory over the previous file's bytes and one written
// entry by entry into that file hold the same bytes, update times aside:
// new, rewritten (growing and shrinking) and upgraded entries alike.
TEST(CatalogWriteTest, BuiltInMemoryEqualsWrittenEntryByEntry) {
  BookCatalog earlier(u"!MEMORY");
  WriteBook(earlier, 5, u"第一章 长一些的标题");
  // Going from five chapters to three shortens the entries that are rewritten and leaves chapter_3
  // and chapter_4 in the file, since these writes remove nothing; seven chapters add 5 and 6. The
  // version 1 case is upgraded on opening and then written over, while "extra" stays.
  const struct {
    const char* name;
    Bytes previous;  // empty: no file yet
    int chapters;
  } cases[] = {
      {"new catalog", {}, 4},
      {"previous run, fewer chapters, shorter titles", BytesOf(earlier), 3},
      {"previous run, more chapters", BytesOf(earlier), 7},
      {"version 1 catalog upgraded",
       FileOf({Str(u"version", u"1"), Str(u"chapter_0", u"\"url\":\"old\""),
               Str(u"info", u"\"id\":\"x\""), Str(u"extra", u"kept")}),
       2},
  };
  const auto path = std::filesystem::temp_directory_path() /
                    ("catalog_memory_test_" + std::to_string(::getpid()) + ".json");
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    // For an empty `previous` no file is made, and the one from the case before is already
    // removed, so the catalog has to create it.
    if (!c.previous.empty()) {
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(c.previous.data()),
                 static_cast<std::streamsize>(c.previous.size()));
    }
    {
      // Lives in its own block so that the file is closed before its bytes are read.
      BookCatalog on_disk(TextFromPath(path));
      WriteBook(on_disk, c.chapters, u"第二章");
    }
    std::ifstream in(path, std::ios::binary);
    const Bytes disk_bytes(std::istreambuf_iterator<char>(in), {});

    BookCatalog in_memory;
    // An empty stream has to be announced as new, to match the disk catalog that found no file.
    in_memory.LoadFromStream(std::make_unique<MemoryStream>(c.previous), c.previous.empty());
    WriteBook(in_memory, c.chapters, u"第二章");
    // Makes sure that the disk file holds more than one bare entry header, so that the next
    // comparison is not between two nearly empty files.
    EXPECT_GT(disk_bytes.size(), kFileHeaderSize + kEntryHeaderSize) << c.name;
    EXPECT_EQ(WithoutUpdateTimes(BytesOf(in_memory)), WithoutUpdateTimes(disk_bytes)) << c.name;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace orvell::datafile
