#include "source/source_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/test_scratch_dir.h"
#include "base/unicode.h"

namespace orvell::app {
namespace {

namespace fs = std::filesystem;

std::u16string Db(const char* name) {
  return FromUtf8(std::string(ORVELL_TESTDATA_DIR) + "/db/" + name);
}
std::u16string SamplePim() {
  return FromUtf8(std::string(ORVELL_EXAMPLES_DIR) + "/sample-library/pim.mdb");
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DatabaseScratch : public ScratchDir {
 public:
  DatabaseScratch() : ScratchDir("orvell-db-test") {}
  fs::path File(const std::string& name, const std::string& bytes) const {
    fs::path p = path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

std::vector<std::u16string> Column(Recordset rs, std::u16string_view column) {
  std::vector<std::u16string> out;
  for (; !rs.AtEnd(); rs.Next()) out.push_back(rs.FieldText(column));
  return out;
}

TEST(SourceConnection, ListingIsStableByDisplayorder) {
  SourceConnection db(SamplePim());
  EXPECT_EQ(Column(db.OpenListing(), u"NovelID"),
            (std::vector<std::u16string>{u"1002", u"1003", u"1001", u"1004", u"1005"}));
  SourceConnection edge(Db("edge.mdb"));
  auto ids = Column(edge.OpenListing(), u"NovelID");
  ASSERT_EQ(ids.size(), 11u);
  // tie-b is stored before tie-a; both have Displayorder 9.
  EXPECT_EQ(ids[8], u"tie-b");
  EXPECT_EQ(ids[9], u"tie-a");
}

TEST(SourceConnection, ReadsTextNullAndEmptyApart) {
  SourceConnection db(SamplePim());
  Recordset b1002 = db.OpenBook(u"1002");
  ASSERT_FALSE(b1002.AtEnd());
  EXPECT_THROW(b1002.FieldText(u"Author"), DatabaseError);
  EXPECT_THROW(b1002.FieldText(u"BookImg"), DatabaseError);
  EXPECT_EQ(b1002.FieldText(u"ListUrl"), u"https://secure.example.com/b/1002.html");
  Recordset b1005 = db.OpenBook(u"1005");
  EXPECT_EQ(b1005.FieldText(u"Author"), u"");
  EXPECT_EQ(b1005.FieldText(u"BookImg"), u"");
  Recordset b1001 = db.OpenBook(u"1001");
  EXPECT_EQ(b1001.FieldText(u"NovelName"), u"雾港灯塔-沈知远");
  EXPECT_EQ(b1001.FieldText(u"novelname"), u"雾港灯塔-沈知远");  // names ignore case
  EXPECT_EQ(b1001.FieldText(u"IsOver"), u"1");
  EXPECT_TRUE(ValueEqualsOne(b1001.FieldByPosition(3)));
  EXPECT_FALSE(ValueEqualsOne(db.OpenBook(u"1004").FieldByPosition(3)));
  EXPECT_THROW(b1001.FieldText(u"NoSuchColumn"), DatabaseError);
  EXPECT_THROW(b1001.FieldByPosition(8), DatabaseError);
  EXPECT_TRUE(db.OpenBook(u"9999").AtEnd());
}

TEST(SourceConnection, ChaptersOrderedAndDatesAsDayCounts) {
  SourceConnection db(SamplePim());
  Recordset ch = db.OpenChapters(u"1001");
  EXPECT_EQ(ch.RecordCount(), 6u);
  EXPECT_EQ(Column(ch, u"id"),
            (std::vector<std::u16string>{u"101", u"102", u"103", u"107", u"105", u"106"}));
  EXPECT_NEAR(ch.FieldReal(u"LastReadTime"), 40972.8440972222, 1e-9);
  ch.Next();
  EXPECT_NEAR(ch.FieldReal(u"LastReadTime"), 40973.9028356482, 1e-9);
  ch.Next();
  EXPECT_THROW(ch.FieldReal(u"LastReadTime"), DatabaseError);  // NULL is not 0
  EXPECT_EQ(Column(db.OpenChapters(u"1002"), u"id"),
            (std::vector<std::u16string>{u"201", u"202", u"203", u"204"}));
  EXPECT_TRUE(db.OpenChapters(u"1004").AtEnd());
  Recordset c1003 = db.OpenChapters(u"1003");
  EXPECT_THROW(c1003.FieldText(u"Title"), DatabaseError);
  EXPECT_EQ(c1003.FieldText(u"ComeFrom"), u"HTTP://WWW.Example.com/Book/1003/301.html");
}

TEST(SourceConnection, EdgeValues) {
  SourceConnection db(Db("edge.mdb"));
  // Ids are compared as values: quotes select exactly, a prefix selects nothing more.
  EXPECT_EQ(Column(db.OpenChapters(u"O'Neil\"s-7"), u"id"),
            (std::vector<std::u16string>{u"c5", u"c6"}));
  EXPECT_EQ(Column(db.OpenChapters(u"O"), u"id"), (std::vector<std::u16string>{u"c7"}));
  EXPECT_EQ(db.OpenBook(u"O'Neil\"s-7").FieldText(u"Author"), u"奥尼尔");
  EXPECT_TRUE(db.OpenBook(u"o").AtEnd());

  struct Flag {
    std::u16string id;
    bool one;
  };
  for (const Flag& f : {Flag{u"flag-1", true}, Flag{u"flag-0", false}, Flag{u"flag-space1", false},
                        Flag{u"flag-null", false}}) {
    EXPECT_EQ(ValueEqualsOne(db.OpenBook(f.id).FieldByPosition(3)), f.one) << ToUtf8(f.id);
  }

  Recordset odd = db.OpenChapters(u"odd-fields");
  std::vector<double> times;
  for (; !odd.AtEnd(); odd.Next()) {
    try {
      times.push_back(odd.FieldReal(u"LastReadTime"));
    } catch (const DatabaseError&) {
      times.push_back(-999);
    }
  }
  EXPECT_EQ(times, (std::vector<double>{41000.5, 0, -1, -999}));

  Recordset stop = db.OpenChapters(u"stop-null-id");
  EXPECT_EQ(stop.FieldText(u"id"), u"c10");
  stop.Next();
  stop.Next();
  EXPECT_THROW(stop.FieldText(u"id"), DatabaseError);
  EXPECT_EQ(stop.FieldText(u"Title"), u"第三章 无编号");
}

TEST(SourceConnection, MissingColumnsFail) {
  SourceConnection db(Db("no-optional-columns.mdb"));
  Recordset book = db.OpenBook(u"N1");
  ASSERT_FALSE(book.AtEnd());
  EXPECT_THROW(book.FieldText(u"Author"), DatabaseError);
  EXPECT_THROW(book.FieldText(u"BookImg"), DatabaseError);
  EXPECT_TRUE(ValueEqualsOne(book.FieldByPosition(3)));
  Recordset ch = db.OpenChapters(u"N1");
  EXPECT_EQ(Column(ch, u"id"), (std::vector<std::u16string>{u"11", u"12", u"13"}));
  EXPECT_THROW(ch.FieldText(u"Title"), DatabaseError);
  EXPECT_THROW(ch.FieldReal(u"LastReadTime"), DatabaseError);
}

TEST(SourceConnection, OptionalReadsAreEmptyWhereTheThrowingOnesThrow) {
  SourceConnection db(Db("edge.mdb"));
  SourceConnection missing(Db("no-optional-columns.mdb"));
  struct Case {
    const char* name;
    Recordset rs;
    std::u16string column;
  };
  Recordset at_end = db.OpenBook(u"flag-1");
  at_end.Next();
  Case cases[] = {
      {"absent column", missing.OpenBook(u"N1"), u"Author"},
      {"NULL", db.OpenBook(u"flag-null"), u"IsOver"},
      {"text that is no number", db.OpenChapters(u"odd-fields"), u"id"},
      {"no current record", std::move(at_end), u"NovelID"},
      {"text", db.OpenBook(u"O'Neil\"s-7"), u"Author"},
      {"number", db.OpenChapters(u"odd-fields"), u"LastReadTime"},
      {"text holding a number", db.OpenBook(u"flag-space1"), u"IsOver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::u16string> text = c.rs.TryFieldText(c.column);
    try {
      EXPECT_EQ(text, c.rs.FieldText(c.column));
    } catch (const DatabaseError&) {
      EXPECT_FALSE(text.has_value());
    }
    std::optional<double> real = c.rs.TryFieldReal(c.column);
    try {
      EXPECT_EQ(real, c.rs.FieldReal(c.column));
    } catch (const DatabaseError&) {
      EXPECT_FALSE(real.has_value());
    }
    // The reads by a position found once answer as the reads by name.
    const int position = c.rs.ColumnPosition(c.column);
    std::u16string scratch = u"left over";
    const std::u16string* by_position = c.rs.TryTextByPosition(position, scratch);
    EXPECT_EQ(by_position ? std::optional<std::u16string>(*by_position) : std::nullopt, text);
    EXPECT_EQ(c.rs.TryRealByPosition(position), real);
  }
  std::u16string scratch;
  for (int position : {-1, 99}) {
    EXPECT_EQ(cases[4].rs.TryTextByPosition(position, scratch), nullptr) << position;
    EXPECT_FALSE(cases[4].rs.TryRealByPosition(position).has_value()) << position;
  }
  for (int i : {0, 1, 3}) EXPECT_FALSE(cases[i].rs.TryFieldText(cases[i].column)) << i;
  for (int i : {0, 1, 2, 3}) EXPECT_FALSE(cases[i].rs.TryFieldReal(cases[i].column)) << i;
  EXPECT_EQ(cases[2].rs.TryFieldText(u"id"), u"c15");
  EXPECT_EQ(cases[4].rs.TryFieldText(u"Author"), u"奥尼尔");
  EXPECT_EQ(cases[5].rs.TryFieldReal(u"LastReadTime"), 41000.5);
  EXPECT_EQ(cases[6].rs.TryFieldReal(u"IsOver"), 1.0);

  Recordset book = db.OpenBook(u"flag-1");
  std::optional<FieldValue> flag = book.TryFieldByPosition(3);
  ASSERT_TRUE(flag.has_value());
  EXPECT_TRUE(ValueEqualsOne(*flag));
  EXPECT_FALSE(book.TryFieldByPosition(99).has_value());
  book.Next();
  EXPECT_FALSE(book.TryFieldByPosition(3).has_value());
}

TEST(SourceConnection, ValueConversions) {
  SourceConnection db(Db("edge.mdb"));
  Recordset odd = db.OpenChapters(u"odd-fields");
  EXPECT_EQ(odd.FieldText(u"LastReadTime"), u"41000.5");
  EXPECT_THROW(odd.FieldReal(u"id"), DatabaseError);  // "c15" is not a number
  Recordset flag = db.OpenBook(u"flag-space1");
  EXPECT_DOUBLE_EQ(flag.FieldReal(u"IsOver"), 1.0);  // text " 1" reads as a number
  SourceConnection sample(SamplePim());
  EXPECT_EQ(sample.OpenBook(u"1001").FieldText(u"AddTime"), u"2012-01-15 09:30:00");
}

TEST(SourceConnection, AstralCharactersSurvive) {
  // Patch "第一" of the chapter title "第一章 完" (stored as UTF-16LE) into
  // U+20000, a character outside the basic plane, in a copy of edge.mdb.
  std::string bytes = ReadBytes(PathFromText(Db("edge.mdb")));
  const std::string title("\x2C\x7B\x00\x4E\xE0\x7A\x20\x00\x8C\x5B", 10);  // 第一章 完
  auto at = bytes.find(title);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 4, std::string("\x40\xD8\x00\xDC", 4));
  DatabaseScratch dir;
  SourceConnection db(TextFromPath(dir.File("astral.mdb", bytes)));
  EXPECT_EQ(db.OpenChapters(u"flag-1").FieldText(u"Title"), u"\U00020000章 完");
}

TEST(SourceConnection, DamagedOrForeignFilesFailCleanly) {
  DatabaseScratch dir;
  EXPECT_THROW(SourceConnection(u"/nonexistent/pim.mdb"), DatabaseError);
  EXPECT_THROW(SourceConnection(TextFromPath(dir.File("text.mdb", "not a db"))), DatabaseError);
  {
    SourceConnection none(Db("no-tables.mdb"));
    try {
      none.OpenListing();
      FAIL() << "no error";
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("book_novel"), std::string::npos) << e.what();
    }
  }
  // Zero bytes and many truncations of a real library: always an error or a
  // (short) reading, never a crash.
  std::string whole = ReadBytes(PathFromText(SamplePim()));
  std::vector<std::size_t> sizes = {0,    1,     100,   2048,  4096,   4097,
                                    8192, 20000, 73727, 73728, 100000, 139263};
  for (std::size_t size : sizes) {
    fs::path p = dir.File("cut" + std::to_string(size) + ".mdb", whole.substr(0, size));
    try {
      SourceConnection db(TextFromPath(p));
      Recordset books = db.OpenListing();
      for (; !books.AtEnd(); books.Next()) (void)books.FieldByPosition(0);
      Recordset ch = db.OpenChapters(u"1001");
      (void)ch.RecordCount();
    } catch (const DatabaseError& e) {
      EXPECT_GT(std::string(e.what()).size(), 10u);
    }
  }
}

TEST(SourceConnection, WildRowCountIsOnlyAHint) {
  // A library whose chapter table claims about a billion rows (found by the
  // fuzz target): reading it must not try to reserve room for all of them,
  // and the rows that are missing make the table damaged.
  SourceConnection db(Db("wild-row-count.mdb"));
  EXPECT_EQ(db.OpenListing().RecordCount(), 11u);
  try {
    db.OpenChapters(u"tie-a");
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("'book_NovelContent'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("4294967039 of its 4294967059 rows could not be read"),
              std::string::npos)
        << e.what();
  }
}

// Offsets in edge.mdb: the table definition of book_NovelContent is page 28
// (its live row count at byte 16), its rows are on page 30 (the row offset
// table at byte 14, two bytes per row; flag 0x4000 marks a deleted row).
constexpr std::size_t kEdgeChapterRowCount = 28 * 4096 + 16;
constexpr std::size_t kEdgeChapterFirstRowOffset = 30 * 4096 + 14;

std::string WithUint(std::string bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

TEST(SourceConnection, ADamagedTableFailsEveryQueryOnIt) {
  const std::string edge = ReadBytes(PathFromText(Db("edge.mdb")));
  ASSERT_EQ(static_cast<unsigned char>(edge[kEdgeChapterRowCount]), 20);
  const std::uint32_t first_row = static_cast<unsigned char>(edge[kEdgeChapterFirstRowOffset]) |
                                  static_cast<unsigned char>(edge[kEdgeChapterFirstRowOffset + 1])
                                      << 8;
  ASSERT_EQ(first_row, 0xfa1u);
  DatabaseScratch dir;
  struct Case {
    const char* name;
    std::u16string path;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"a row offset of the sample damaged (libmdb warns)",
       Db("damaged-chapter-row.mdb"),
       {"Table 'book_NovelContent' in '",
        "damaged-chapter-row.mdb' is damaged: ", "2 of its 15 rows could not be read.",
        " libmdb: warning: Invalid page buffer detected in mdb_crack_row."}},
      {"a row flagged deleted but still counted (libmdb is silent)",
       TextFromPath(dir.File("flagged.mdb",
                             WithUint(edge, kEdgeChapterFirstRowOffset, first_row | 0x4000, 2))),
       {"Table 'book_NovelContent' in '", "1 of its 20 rows could not be read."}},
      {"a row count of zero over twenty rows",
       TextFromPath(dir.File("zero.mdb", WithUint(edge, kEdgeChapterRowCount, 0, 4))),
       {"Table 'book_NovelContent' in '", "its definition counts 0 rows but 20 were found."}},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    std::vector<std::string> messages;
    {
      SourceConnection db(c.path);
      EXPECT_FALSE(db.OpenListing().AtEnd()) << c.name;  // the book table is whole
      for (const char16_t* id : {u"1001", u"flag-1", u"no such id", u"1001"}) {
        try {
          db.OpenChapters(id);
          ADD_FAILURE() << c.name << ": no error for " << ToUtf8(id);
        } catch (const DatabaseError& e) {
          messages.push_back(e.what());
        }
      }
      EXPECT_THROW(db.CheckTables(), DatabaseError) << c.name;
      EXPECT_THROW(db.ChapterRowCount(), DatabaseError) << c.name;
    }
    // libmdb's warnings go into the message, not onto standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    ASSERT_EQ(messages.size(), 4u) << c.name;
    for (const std::string& said : c.said) {
      EXPECT_NE(messages[0].find(said), std::string::npos) << c.name << ": " << messages[0];
    }
    for (const std::string& m : messages) EXPECT_EQ(m, messages[0]) << c.name;
  }
}

TEST(SourceConnection, APageTheMapWronglyNamesLosesOnlyItsOwnRows) {
  // large.mdb's chapter rows fill 1681 data pages. A page the table's usage
  // map names but that is no longer a data page of the table is passed over
  // with libmdb's warning; the scan goes on with the next page, so exactly
  // that page's rows are missing, whether it is the first, one in the middle
  // or the last.
  const std::string large = ReadBytes(std::string(ORVELL_BENCH_DATA_DIR) + "/large.mdb");
  constexpr std::size_t kPage = 4096;
  constexpr std::uint32_t kChapterTable = 37;  // the page of its definition
  auto word = [&](std::size_t at) {
    return static_cast<unsigned char>(large[at]) |
           static_cast<unsigned>(static_cast<unsigned char>(large[at + 1])) << 8;
  };
  std::vector<std::size_t> pages;
  for (std::size_t p = 0; p < large.size() / kPage; ++p) {
    if (large[p * kPage] == 1 && word(p * kPage + 4) == kChapterTable && word(p * kPage + 6) == 0) {
      pages.push_back(p);
    }
  }
  ASSERT_EQ(pages.size(), 1681u);
  // The rows of page p that are not flagged deleted (row count at byte 12,
  // the offset table after it).
  auto live_rows = [&](std::size_t p) {
    std::size_t live = 0;
    for (unsigned r = 0; r < word(p * kPage + 12); ++r) {
      if ((word(p * kPage + 14 + 2 * r) & 0x4000) == 0) ++live;
    }
    return live;
  };
  struct Case {
    const char* name;
    std::size_t page;
    std::size_t at;  // the byte changed, from the page's start
    char value;
  };
  const Case cases[] = {
      {"the first page is an index page", pages.front(), 0, 4},
      {"a middle page is an index page", pages[pages.size() / 2], 0, 4},
      {"the last page belongs to another table", pages.back(), 4, 24},
  };
  DatabaseScratch dir;
  for (const Case& c : cases) {
    std::string bytes = large;
    bytes[c.page * kPage + c.at] = c.value;
    SourceConnection db(TextFromPath(dir.File("large.mdb", bytes)));
    EXPECT_EQ(db.OpenListing().RecordCount(), 300u) << c.name;
    try {
      db.ChapterRowCount();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const DatabaseError& e) {
      const std::string said = e.what();
      EXPECT_NE(said.find(" is damaged: " + std::to_string(live_rows(c.page)) +
                          " of its 60000 rows could not be read."),
                std::string::npos)
          << c.name << ": " << said;
      EXPECT_NE(
          said.find("libmdb: warning: page " + std::to_string(c.page) + " from map doesn't match"),
          std::string::npos)
          << c.name << ": " << said;
    }
  }
}

TEST(SourceConnection, DeletedRowsAreNotDamage) {
  // edge.mdb with chapter row #1 (c13 of stop-null-id) deleted the way the
  // writer deletes: flagged in its page and no longer counted.
  SourceConnection db(Db("deleted-row.mdb"));
  EXPECT_EQ(db.ChapterRowCount(), 19u);
  EXPECT_EQ(Column(db.OpenChapters(u"stop-null-id"), u"Title"),
            (std::vector<std::u16string>{u"第一章 开始", u"第二章 继续", u"第三章 无编号",
                                         u"第五章 不应出现"}));
  EXPECT_EQ(Column(db.OpenChapters(u"O'Neil\"s-7"), u"id"),
            (std::vector<std::u16string>{u"c5", u"c6"}));
  EXPECT_NO_THROW(db.CheckTables());
}

TEST(SourceConnection, ChapterRowsOfNoBookAreFound) {
  // large.mdb with every book id that ends in 7 changed in the book table
  // only (B0007 -> b0007: ids match exactly, case included), so that 30
  // books' 200 chapter rows each belong to no book. The chapters are stored
  // round-robin with b ascending: in table order the ids come as B0007,
  // B0017, ...
  std::string large = ReadBytes(std::string(ORVELL_BENCH_DATA_DIR) + "/large.mdb");
  constexpr std::size_t kPage = 4096;
  constexpr char kBookTable = 24;  // the page of its definition
  const std::string compressed_b(
      "\xff\xfe"
      "B",
      3);  // a stored NovelID starts so
  std::size_t renamed = 0;
  for (std::size_t p = 0; p < large.size() / kPage; ++p) {
    const std::size_t page = p * kPage;
    if (large[page] != 1 || large[page + 4] != kBookTable || large[page + 5] != 0) continue;
    for (std::size_t at = large.find(compressed_b, page); at < page + kPage;
         at = large.find(compressed_b, at + 1)) {
      if (large[at + 6] == '7') {
        large[at + 2] = 'b';
        ++renamed;
      }
    }
  }
  ASSERT_EQ(renamed, 30u);
  DatabaseScratch dir;
  struct Case {
    const char* name;
    std::u16string path;
    OrphanChapters want;
  };
  const Case cases[] = {
      {"sample", SamplePim(), {}},
      {"one chapter row of url16 changed to url17",
       Db("orphan-chapter-row.mdb"),
       {1, 1, {u"url17"}}},
      {"30 books renamed",
       TextFromPath(dir.File("large.mdb", large)),
       {6000,
        30,
        {u"B0007", u"B0017", u"B0027", u"B0037", u"B0047", u"B0057", u"B0067", u"B0077", u"B0087",
         u"B0097"}}},
  };
  for (const Case& c : cases) {
    SourceConnection db(c.path);
    const OrphanChapters got = db.FindOrphanChapters();
    EXPECT_EQ(got.rows, c.want.rows) << c.name;
    EXPECT_EQ(got.id_count, c.want.id_count) << c.name;
    EXPECT_EQ(got.novel_ids, c.want.novel_ids) << c.name;
  }

  // The orphaned row is lost to its book, and nothing else is.
  SourceConnection orphan(Db("orphan-chapter-row.mdb"));
  EXPECT_EQ(Column(orphan.OpenChapters(u"url16"), u"id"), (std::vector<std::u16string>{u"c19"}));
  EXPECT_EQ(Column(orphan.OpenChapters(u"url17"), u"id"), (std::vector<std::u16string>{u"c20"}));
  EXPECT_TRUE(orphan.OpenBook(u"url17").AtEnd());

  // A damaged chapter table fails the query as it fails the others.
  ::testing::internal::CaptureStderr();
  SourceConnection damaged(Db("damaged-chapter-row.mdb"));
  EXPECT_THROW(damaged.FindOrphanChapters(), DatabaseError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(SourceConnection, EveryFixtureReadsWhole) {
  struct Case {
    std::u16string path;
    std::size_t books;
    std::size_t chapters;
  };
  const Case cases[] = {
      {SamplePim(), 5, 15},
      {Db("edge.mdb"), 11, 20},
      {Db("listing-null.mdb"), 4, 4},
      {Db("no-optional-columns.mdb"), 2, 6},
      {Db("empty.mdb"), 0, 0},
      {Db("deleted-row.mdb"), 11, 19},
      {Db("orphan-chapter-row.mdb"), 11, 20},
      {FromUtf8(std::string(ORVELL_BENCH_DATA_DIR) + "/large.mdb"), 300, 60000},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    SourceConnection db(c.path);
    EXPECT_EQ(db.OpenListing().RecordCount(), c.books) << ToUtf8(c.path);
    EXPECT_EQ(db.ChapterRowCount(), c.chapters) << ToUtf8(c.path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << ToUtf8(c.path);
  }
}

// Every value of every row, in order, as a comparable text.
std::vector<std::string> Dump(Recordset rs, std::size_t columns) {
  std::vector<std::string> out;
  for (; !rs.AtEnd(); rs.Next()) {
    std::string row;
    for (std::size_t c = 0; c < columns; ++c) {
      const FieldValue& v = rs.FieldByPosition(c);
      row += std::to_string(static_cast<int>(v.kind)) + ":" + std::to_string(v.integer) + ":" +
             std::to_string(v.real) + ":" + ToUtf8(v.text) + "|";
    }
    out.push_back(std::move(row));
  }
  return out;
}

TEST(SourceConnection, ThreadsShareOneConnection) {
  // Four threads ask one fresh connection for the chapters of different
  // books (the first queries race to read the chapter table) and for the
  // book rows, and walk what they got; every answer equals the one-thread
  // answer. ThreadSanitizer builds check the locking.
  const std::u16string large = FromUtf8(std::string(ORVELL_BENCH_DATA_DIR) + "/large.mdb");
  constexpr int kThreads = 4;
  constexpr int kBooks = 16;
  auto book_id = [](int b) {
    char id[8];
    std::snprintf(id, sizeof id, "B%04d", b * 13 % 300 + 1);
    return FromUtf8(id);
  };
  std::vector<std::vector<std::string>> want_chapters(kBooks), want_books(kBooks);
  {
    SourceConnection db(large);
    for (int b = 0; b < kBooks; ++b) {
      want_chapters[b] = Dump(db.OpenChapters(book_id(b)), 6);
      want_books[b] = Dump(db.OpenBook(book_id(b)), 8);
      ASSERT_EQ(want_chapters[b].size(), 200u);
      ASSERT_EQ(want_books[b].size(), 1u);
    }
  }
  SourceConnection db(large);
  std::vector<std::vector<std::string>> got_chapters(kBooks), got_books(kBooks);
  std::vector<std::size_t> listed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int b = t; b < kBooks; b += kThreads) {
        got_chapters[b] = Dump(db.OpenChapters(book_id(b)), 6);
        got_books[b] = Dump(db.OpenBook(book_id(b)), 8);
      }
      listed[t] = db.OpenListing().RecordCount() + db.ChapterRowCount();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int b = 0; b < kBooks; ++b) {
    EXPECT_EQ(got_chapters[b], want_chapters[b]) << ToUtf8(book_id(b));
    EXPECT_EQ(got_books[b], want_books[b]) << ToUtf8(book_id(b));
  }
  for (std::size_t n : listed) EXPECT_EQ(n, 300u + 60000u);

  // A recordset holds its rows: it is walked on another thread after its
  // connection is gone.
  const std::vector<std::string> want =
      Dump(SourceConnection(SamplePim()).OpenChapters(u"1001"), 6);
  ASSERT_EQ(want.size(), 6u);
  Recordset chapters;
  {
    SourceConnection one(SamplePim());
    chapters = one.OpenChapters(u"1001");
  }
  std::vector<std::string> walked;
  std::thread([&] { walked = Dump(chapters, 6); }).join();
  EXPECT_EQ(walked, want);
}

TEST(SourceConnection, ChapterRowsAreReadWhenTheirBookIsAskedFor) {
  // The chapter table is indexed by the first query; a row that changes in
  // the file afterwards fails its own book's query, naming the table, while
  // the other books still answer as before. Row #1 of edge.mdb's chapter
  // table (c13 of stop-null-id) is the first row of page 30.
  const std::string edge = ReadBytes(PathFromText(Db("edge.mdb")));
  const std::uint32_t first_row = static_cast<unsigned char>(edge[kEdgeChapterFirstRowOffset]) |
                                  static_cast<unsigned char>(edge[kEdgeChapterFirstRowOffset + 1])
                                      << 8;
  ASSERT_EQ(first_row, 0xfa1u);
  ASSERT_EQ(edge[30 * 4096], 1);  // a data page
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    int size;
    std::vector<std::u16string> failing;  // the books whose query fails; empty: all
  };
  const Case cases[] = {
      {"the row is flagged deleted",
       kEdgeChapterFirstRowOffset,
       first_row | 0x4000,
       2,
       {u"stop-null-id"}},
      // A row ends where the one stored before it starts: row #2 changes too.
      {"the row starts elsewhere",
       kEdgeChapterFirstRowOffset,
       first_row + 2,
       2,
       {u"stop-null-id", u"flag-1"}},
      {"the page is no longer a data page", 30 * 4096, 0, 1, {}},
  };
  SourceConnection pristine(Db("edge.mdb"));
  std::vector<std::u16string> ids;
  for (Recordset rs = pristine.OpenListing(); !rs.AtEnd(); rs.Next()) {
    if (std::optional<std::u16string> id = rs.TryFieldText(u"NovelID")) ids.push_back(*id);
  }
  ASSERT_GE(ids.size(), 9u);
  for (const Case& c : cases) {
    DatabaseScratch dir;
    const fs::path file = dir.File("edge.mdb", edge);
    ::testing::internal::CaptureStderr();
    {
      SourceConnection db(TextFromPath(file));
      EXPECT_EQ(db.ChapterRowCount(), 20u) << c.name;
      {
        std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
        patch.seekp(static_cast<std::streamoff>(c.at));
        for (int i = 0; i < c.size; ++i) patch.put(static_cast<char>(c.value >> (8 * i)));
      }
      int failed = 0;
      for (const std::u16string& id : ids) {
        const bool fails = c.failing.empty() ? !pristine.OpenChapters(id).AtEnd()
                                             : std::find(c.failing.begin(), c.failing.end(), id) !=
                                                   c.failing.end();
        try {
          EXPECT_EQ(Dump(db.OpenChapters(id), 6), Dump(pristine.OpenChapters(id), 6))
              << c.name << ": " << ToUtf8(id);
          EXPECT_FALSE(fails) << c.name << ": no error for " << ToUtf8(id);
        } catch (const DatabaseError& e) {
          ++failed;
          EXPECT_TRUE(fails) << c.name << ": " << ToUtf8(id) << ": " << e.what();
          const std::string said = e.what();
          EXPECT_EQ(said.rfind("Table 'book_NovelContent' in '", 0), 0u) << said;
          EXPECT_NE(said.find("edge.mdb' is damaged: row "), std::string::npos) << said;
        }
      }
      EXPECT_GT(failed, 0) << c.name;
      // The table as a whole still counts as read.
      EXPECT_EQ(db.ChapterRowCount(), 20u) << c.name;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
  }
}

TEST(SourceConnection, AFileCutShortAfterTheIndexIsDamageForTheRowsBeyond) {
  // The chapter pages are read from the file when a book is asked for: a
  // file cut in the middle of page 30, which holds edge.mdb's chapter rows,
  // fails every book with chapters, naming the table; the rows read before
  // stay read, and the cut is read again (not from a copy) each time.
  const std::string edge = ReadBytes(PathFromText(Db("edge.mdb")));
  DatabaseScratch dir;
  const fs::path file = dir.File("edge.mdb", edge);
  ::testing::internal::CaptureStderr();
  {
    SourceConnection db(TextFromPath(file));
    ASSERT_EQ(db.ChapterRowCount(), 20u);
    const std::vector<std::string> before = Dump(db.OpenChapters(u"stop-null-id"), 6);
    ASSERT_FALSE(before.empty());
    fs::resize_file(file, 30 * 4096 + 100);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        db.OpenChapters(u"stop-null-id");
        ADD_FAILURE() << "no error for a cut page, attempt " << attempt;
      } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("edge.mdb' is damaged: row "), std::string::npos)
            << e.what();
      }
    }
    // Whole again: the same rows as before the cut.
    dir.File("edge.mdb", edge);
    EXPECT_EQ(Dump(db.OpenChapters(u"stop-null-id"), 6), before);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(SourceConnection, CorruptedBytesNeverCrash) {
  // Deterministic byte damage to a real library: every table either reads
  // every one of its rows (the sample's 5 books and 15 chapters; a damaged
  // byte inside a value may still change that value) or fails with a
  // message, never with a silent gap (ASan builds check the memory side).
  const std::string whole = ReadBytes(PathFromText(SamplePim()));
  DatabaseScratch dir;
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int errors = 0, books_read = 0, chapter_tables_read = 0;
  ::testing::internal::CaptureStderr();
  for (int round = 0; round < 150; ++round) {
    std::string bytes = whole;
    const int flips = 1 << (round % 7);
    for (int i = 0; i < flips; ++i) bytes[next() % bytes.size()] = static_cast<char>(next());
    fs::path p = dir.File("flip.mdb", bytes);
    auto failed = [&](const DatabaseError& e) {
      ++errors;
      EXPECT_GT(std::string(e.what()).size(), 10u) << "round " << round;
    };
    try {
      SourceConnection db(TextFromPath(p));
      try {
        Recordset books = db.OpenListing();
        EXPECT_EQ(books.RecordCount(), 5u) << "round " << round;
        for (; !books.AtEnd(); books.Next()) {
          (void)books.FieldByPosition(0);
          ++books_read;
        }
      } catch (const DatabaseError& e) {
        failed(e);
      }
      try {
        EXPECT_EQ(db.ChapterRowCount(), 15u) << "round " << round;
        ++chapter_tables_read;
      } catch (const DatabaseError& e) {
        failed(e);
      }
    } catch (const DatabaseError& e) {
      failed(e);
    }
  }
  // libmdb's complaints about the damage stay off standard error.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The damage reaches both outcomes: readable tables and reported errors.
  EXPECT_GT(books_read, 100);
  EXPECT_GT(chapter_tables_read, 20);
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace orvell::app
