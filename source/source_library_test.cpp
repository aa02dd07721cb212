/*
 * Walks the databases of the test data and sample folders with ListBooks and compares the books
 * reported, the result and the message. It also checks that two SourceLibrary objects can share
 * one connection while keeping separate cursors, and that OrphanChaptersLine words its counts and
 * names correctly. Each listing case starts from a new SourceLibrary, so no connection or cursor
 * carries over. The expected values mirror the contents of the database files, so the two must
 * change together.
 */
#include "source/source_library.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"

namespace orvell::app {
namespace {

// ListBooks and SourceConnection take UTF-16 paths, while the folder macro is a narrow literal,
// hence the conversion.
std::u16string Db(const char* name) {
  return FromUtf8(std::string(ORVELL_TESTDATA_DIR) + "/db/" + name);
}

using Books = std::vector<std::pair<std::u16string, std::u16string>>;

TEST(ListBooks, ReportsIdAndNameAndResult) {
  struct Case {
    const char* name;
    std::u16string path;
    bool result;
    Books books;
    const char* said = "";  // part of the message of a failed walk
  };
  // Books are expected in the order of the walk, not sorted by id: the sample starts 1002, 1003,
  // 1001. Failing cases list the books reported before the failure, which must not be taken back.
  const Case cases[] = {
      {"sample",
       FromUtf8(std::string(ORVELL_EXAMPLES_DIR) + "/sample-library/pim.mdb"),
       true,
       {{u"1002", u"北巷来信"},
        {u"1003", u"听雨楼"},
        {u"1001", u"雾港灯塔-沈知远"},
        {u"1004", u"未竟之书"},
        {u"1005", u"双月记"}}},
      {"stops at a NULL name",
       Db("listing-null.mdb"),
       false,
       {{u"L1", u"第一本-测试员"}},
       "Column 'NovelName' is NULL."},
      {"damaged chapter table, after every book",
       Db("damaged-chapter-row.mdb"),
       false,
       {{u"1002", u"北巷来信"},
        {u"1003", u"听雨楼"},
        {u"1001", u"雾港灯塔-沈知远"},
        {u"1004", u"未竟之书"},
        {u"1005", u"双月记"}},
       "damaged-chapter-row.mdb' is damaged: 2 of its 15 rows could not be read."},
      {"deleted chapter row",
       Db("deleted-row.mdb"),
       true,
       {{u"flag-1", u"完结标记一-测试员"},
        {u"flag-0", u"完结标记零- 测试员"},
        {u"flag-null", u"完结标记空-测试员-二版"},
        {u"flag-space1", u"完结标记空格一-测试员 第二版-修订"},
        {u"O'Neil\"s-7", u"引号之书-奥尼尔"},
        {u"O", u"前缀之书-测试员"},
        {u"stop-null-id", u"断章之书-测试员"},
        {u"odd-fields", u"空字段之书-测试员"},
        {u"tie-b", u"并列乙-测试员"},
        {u"tie-a", u"并列甲-测试员"},
        {u"url16", u"短网址之书-测试员"}}},
      {"no rows", Db("empty.mdb"), true, {}},
      {"no tables", Db("no-tables.mdb"), false, {}, "Cannot find table 'book_novel'"},
      {"no file", Db("absent.mdb"), false, {}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SourceLibrary library;
    Books seen;
    std::string error;
    // The receiver only appends, so a book reported twice or out of order makes the comparison
    // fail.
    bool result = ListBooks(
        library, c.path,
        [&](const std::u16string& id, const std::u16string& name) { seen.emplace_back(id, name); },
        &error);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(seen, c.books) << c.name;
    // A complete walk closes the connection and says nothing; a failed one
    // gives the database's message.
    if (c.result) {
      EXPECT_FALSE(library.connected()) << c.name;
      EXPECT_EQ(error, "") << c.name;
    } else {
      // Only a part of the message is looked for, because the full text can hold a folder that
      // differs between machines. The damaged-table case therefore starts at the file name.
      EXPECT_NE(error.find(c.said), std::string::npos) << c.name << ": " << error;
    }
  }
}

// An exception from the receiver is caught inside ListBooks like a database error. The third call
// throws, so a count of exactly 3 proves that no later row was read.
TEST(ListBooks, ReceiverFailureEndsTheWalk) {
  SourceLibrary library;
  int calls = 0;
  bool result =
      ListBooks(library, Db("edge.mdb"), [&](const std::u16string&, const std::u16string&) {
        if (++calls == 3) throw std::runtime_error("stop");
      });
  EXPECT_FALSE(result);
  EXPECT_EQ(calls, 3);
  // CloseConnection is reached only after a complete walk, so the connection is still open here.
  EXPECT_TRUE(library.connected());
}

TEST(SourceLibrary, SharingConnectionGivesACursorOfItsOwn) {
  SourceLibrary library;
  library.OpenConnection(FromUtf8(std::string(ORVELL_EXAMPLES_DIR) + "/sample-library/pim.mdb"));
  SourceLibrary worker = library.SharingConnection();
  ASSERT_TRUE(worker.connected());
  // Equal addresses show that the connection object itself is shared, not opened a second time.
  EXPECT_EQ(&worker.connection(), &library.connection());

  // The cursors are placed on different books before either is read; a cursor held in common would
  // show the same name twice.
  library.book_cursor() = library.connection().OpenBook(u"1001");
  worker.book_cursor() = worker.connection().OpenBook(u"1003");
  EXPECT_EQ(library.book_cursor().FieldText(u"NovelName"), u"雾港灯塔-沈知远");
  EXPECT_EQ(worker.book_cursor().FieldText(u"NovelName"), u"听雨楼");
  // Closing one cursor leaves the other where it stood.
  worker.book_cursor().Close();
  EXPECT_FALSE(library.book_cursor().AtEnd());

  // The owner lets go; the worker's share keeps the connection open.
  library.CloseConnection();
  EXPECT_FALSE(library.connected());
  ASSERT_TRUE(worker.connected());
  // Running a query proves more than connected() does: the connection must still work after the
  // owner has released its share.
  EXPECT_EQ(worker.connection().OpenChapters(u"1001").RecordCount(), 6u);
  worker.CloseConnection();
  EXPECT_FALSE(worker.connected());
}

TEST(SourceLibrary, OrphanChaptersLineCountsRowsAndNamesTenIds) {
  const std::vector<std::u16string> ten = {u"a1", u"a2", u"a3", u"a4", u"a5",
                                           u"a6", u"a7", u"a8", u"a9", u"a10"};
  const std::u16string ten_joined = u"a1、a2、a3、a4、a5、a6、a7、a8、a9、a10";
  struct Case {
    const char* name;
    OrphanChapters orphans;
    std::u16string line;
  };
  // The initialisers give rows, distinct ids, then the named ids. Twelve rows over ten ids, all
  // named, get no "等"; eleven ids with ten named do, since 11 is greater than 10.
  const Case cases[] = {
      {"none", {}, u""},
      {"one row",
       {1, 1, {u"url17"}},
       u"数据库中有 1 个章节不属于任何一本书（NovelID：url17），数据库可能已损坏"},
      {"ten ids, all named",
       {12, 10, ten},
       u"数据库中有 12 个章节不属于任何一本书（NovelID：" + ten_joined + u"），数据库可能已损坏"},
      {"eleven ids, ten named",
       {11, 11, ten},
       u"数据库中有 11 个章节不属于任何一本书（NovelID：" + ten_joined + u"等），数据库可能已损坏"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(OrphanChaptersLine(c.orphans)), ToUtf8(c.line)) << c.name;
  }
  // The lines of the databases themselves.
  EXPECT_EQ(OrphanChaptersLine(SourceConnection(FromUtf8(std::string(ORVELL_EXAMPLES_DIR) +
                                                         "/sample-library/pim.mdb"))
                                   .FindOrphanChapters()),
            u"");
  // This reuses the "one row" case by its index, so that case must stay second in the table.
  EXPECT_EQ(ToUtf8(OrphanChaptersLine(
                SourceConnection(Db("orphan-chapter-row.mdb")).FindOrphanChapters())),
            ToUtf8(cases[1].line));
}

}  // namespace
}  // namespace orvell::app
