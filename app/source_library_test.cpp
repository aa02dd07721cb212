/*
 * Runs ListBooks against sample databases and checks the rows handed to the callback, the returned
 * result and the state of the connection afterwards. The cases cover complete walks, walks cut
 * short by the data or the callback, and databases that yield nothing.
 */
#include "app/source_library.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "extract/unicode.h"

namespace orvell::app {
namespace {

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
  };
  // The expected books are in the order the callback must receive them. A false result can still
  // come with rows: the NULL name case delivers one book before it fails.
  const Case cases[] = {
      {"sample",
       FromUtf8(std::string(ORVELL_EXAMPLES_DIR) + "/sample-library/pim.mdb"),
       true,
       {{u"1002", u"北巷来信"},
        {u"1003", u"听雨楼"},
        {u"1001", u"雾港灯塔-沈知远"},
        {u"1004", u"未竟之书"},
        {u"1005", u"双月记"}}},
      {"stops at a NULL name", Db("listing-null.mdb"), false, {{u"L1", u"第一本-测试员"}}},
      {"no rows", Db("empty.mdb"), true, {}},
      {"no tables", Db("no-tables.mdb"), false, {}},
      {"no file", Db("absent.mdb"), false, {}},
  };
  for (const Case& c : cases) {
    // A new library for each case, so no connection carries over from the one before.
    SourceLibrary library;
    Books seen;
    bool result = ListBooks(
        library, c.path,
        [&](const std::u16string& id, const std::u16string& name) { seen.emplace_back(id, name); });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(seen, c.books) << c.name;
    // A complete walk closes the connection; a failed one leaves it as it was.
    if (c.result) {
      EXPECT_FALSE(library.connected()) << c.name;
    }
  }
}

TEST(ListBooks, ReceiverFailureEndsTheWalk) {
  SourceLibrary library;
  int calls = 0;
  bool result =
      ListBooks(library, Db("edge.mdb"), [&](const std::u16string&, const std::u16string&) {
        // The third call throws; a count still at 3 afterwards shows that no further row was
        // offered, and the false result that the exception did not escape ListBooks.
        if (++calls == 3) throw std::runtime_error("stop");
      });
  EXPECT_FALSE(result);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(library.connected());
}

}  // namespace
}  // namespace orvell::app
