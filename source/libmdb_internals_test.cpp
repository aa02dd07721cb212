#include "source/libmdb_internals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvell::app::libmdb {
namespace {

std::string SamplePim() { return std::string(ORVELL_EXAMPLES_DIR) + "/sample-library/pim.mdb"; }
std::string LargeMdb() { return std::string(ORVELL_BENCH_DATA_DIR) + "/large.mdb"; }

// A file open in libmdb, with the tables read from it; closes them and the
// file at the end.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : mdb_(mdb_open(path.c_str(), MDB_NOFLAGS)) {
    if (mdb_ != nullptr && mdb_read_catalog(mdb_, MDB_TABLE) == nullptr) Close();
  }
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  MdbHandle* mdb() const { return mdb_; }

  // Table `name` with its columns read, or null.
  MdbTableDef* Table(const char* name) {
    MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb_, name);
    if (entry == nullptr || !IsTable(entry)) return nullptr;
    TablePtr table(mdb_read_table(entry));
    if (table == nullptr || mdb_read_columns(table.get()) == nullptr) return nullptr;
    tables_.push_back(std::move(table));
    return tables_.back().get();
  }

 private:
  struct TableFree {
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
  };
  using TablePtr = std::unique_ptr<MdbTableDef, TableFree>;

  void Close() {
    tables_.clear();
    if (mdb_ != nullptr) mdb_close(mdb_);
    mdb_ = nullptr;
  }

  MdbHandle* mdb_;
  std::vector<TablePtr> tables_;
};

struct Place {
  std::uint32_t page = 0;
  unsigned row = 0;
  bool operator==(const Place&) const = default;
};

// The places of the rows mdb_fetch_row returns from where the scan stands.
std::vector<Place> FetchRest(MdbHandle* mdb, MdbTableDef* table) {
  std::vector<Place> places;
  while (mdb_fetch_row(table)) places.push_back({BufferedPage(mdb), RowJustFetched(table)});
  return places;
}

TEST(LibmdbInternals, ReadsTheDefinitionLibmdbRead) {
  OpenFile file(SamplePim());
  ASSERT_NE(file.mdb(), nullptr);
  MdbTableDef* books = file.Table("book_novel");
  ASSERT_NE(books, nullptr);
  EXPECT_FALSE(IsJet3(file.mdb()));
  EXPECT_EQ(PageSize(file.mdb()), 4096);
  EXPECT_GE(PlainDescriptor(file.mdb()), 0);
  EXPECT_EQ(CountedRows(books), 5u);
  EXPECT_FALSE(UsageMap(books).empty());

  struct Expected {
    const char* name;
    int type;
  };
  const Expected expected[] = {
      {"NovelID", MDB_TEXT},         {"NovelName", MDB_TEXT},   {"ListUrl", MDB_TEXT},
      {"IsOver", MDB_LONGINT},       {"Author", MDB_TEXT},      {"BookImg", MDB_TEXT},
      {"Displayorder", MDB_LONGINT}, {"AddTime", MDB_DATETIME},
  };
  const std::vector<ColumnDefinition> columns = Columns(books);
  ASSERT_EQ(columns.size(), std::size(expected));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i].name, expected[i].name) << i;
    EXPECT_EQ(columns[i].type, expected[i].type) << i;
  }

  // The first row fetched lies in slot 0 of a data page of the table, one
  // of the pages its row count covers.
  mdb_rewind_table(books);
  ASSERT_TRUE(mdb_fetch_row(books));
  EXPECT_EQ(RowJustFetched(books), 0u);
  EXPECT_EQ(PageBuffer(file.mdb())[0], MDB_PAGE_DATA);
  EXPECT_EQ(static_cast<unsigned long>(mdb_get_int32(PageBuffer(file.mdb()), 4)),
            DefinitionPage(books));
  EXPECT_GE(RowSlots(file.mdb()), 5u);
}

// The reader reads pages into libmdb's buffer itself and tells libmdb which
// page it holds; libmdb must then take the buffer as that page and not read
// it again, and read afresh once the page is forgotten.
TEST(LibmdbInternals, TheBufferedPageIsReadAgainOnlyOnceForgotten) {
  OpenFile file(SamplePim());
  ASSERT_NE(file.mdb(), nullptr);
  MdbHandle* mdb = file.mdb();
  constexpr std::uint32_t kChapterPage = 32;  // testdata/db/README.md, section 8
  ASSERT_EQ(mdb_read_pg(mdb, kChapterPage), PageSize(mdb));
  EXPECT_EQ(BufferedPage(mdb), kChapterPage);
  ASSERT_EQ(PageBuffer(mdb)[0], MDB_PAGE_DATA);

  // A mark in the buffer survives a read of the page libmdb takes it to hold.
  PageBuffer(mdb)[0] = 0xEE;
  mdb_read_pg(mdb, kChapterPage);
  EXPECT_EQ(PageBuffer(mdb)[0], 0xEE);

  ForgetBufferedPage(mdb);
  EXPECT_EQ(BufferedPage(mdb), 0u);
  mdb_read_pg(mdb, kChapterPage);
  EXPECT_EQ(PageBuffer(mdb)[0], MDB_PAGE_DATA);

  // A page recorded as read is not read again either.
  constexpr std::uint32_t kOtherPage = 1;
  SetBufferedPage(mdb, kOtherPage);
  EXPECT_EQ(BufferedPage(mdb), kOtherPage);
  mdb_read_pg(mdb, kOtherPage);
  EXPECT_EQ(PageBuffer(mdb)[0], MDB_PAGE_DATA);  // still the chapter page
}

// Where the reader's own page walk stops, mdb_fetch_row goes on from the
// place ResumeScanAt gives it: the rows it then returns are the rest of a
// scan of its own, in the same order.
TEST(LibmdbInternals, AScanGoesOnWhereItIsResumed) {
  OpenFile file(LargeMdb());
  ASSERT_NE(file.mdb(), nullptr);
  MdbHandle* mdb = file.mdb();
  MdbTableDef* chapters = file.Table("book_NovelContent");
  ASSERT_NE(chapters, nullptr);
  mdb_rewind_table(chapters);
  const std::vector<Place> all = FetchRest(mdb, chapters);
  ASSERT_EQ(all.size(), CountedRows(chapters));
  std::size_t first_page_end = 0;  // the first page's last row
  while (first_page_end + 1 < all.size() && all[first_page_end + 1].page == all[0].page) {
    ++first_page_end;
  }
  ASSERT_LT(first_page_end + 1, all.size()) << "the table needs more than one data page";

  // Behind a page's last row the reader places the scan behind every slot
  // of the page, as its walk does when it hands over.
  struct Case {
    const char* name;
    std::size_t last_read;  // the scan goes on behind this row
    bool behind_every_slot;
  };
  const Case cases[] = {
      {"in the middle of a page", first_page_end / 2, false},
      {"behind a page's last row", first_page_end, true},
      {"behind the table's last row", all.size() - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Place from = all[c.last_read];
    mdb_rewind_table(chapters);
    ForgetBufferedPage(mdb);
    ASSERT_EQ(mdb_read_pg(mdb, from.page), PageSize(mdb));
    ResumeScanAt(chapters, from.page, c.behind_every_slot ? RowSlots(mdb) : from.row + 1);
    const std::vector<Place> rest = FetchRest(mdb, chapters);
    EXPECT_EQ(rest, std::vector<Place>(all.begin() + static_cast<std::ptrdiff_t>(c.last_read) + 1,
                                       all.end()));
  }
}

}  // namespace
}  // namespace orvell::app::libmdb
