// Every place where the source database reader reaches into libmdb's
// structures instead of calling its functions.
//
// Written against libmdb 1.0.0 (Debian's 1.0.0+dfsg). libmdb's header
// declares its handle, table definition, column and field as plain structs
// and keeps no promise about them between releases; its functions do not
// hand out what the reader needs of them:
// - The page buffer, the page size and the row count of a data page: values
//   are decoded from the bytes where mdb_crack_row found them.
// - The page the buffer holds (MdbHandle::cur_pg, cur_pos): the reader reads
//   data pages into libmdb's buffer itself, with one pread where
//   mdb_read_pg makes four system calls, and then records the page as
//   mdb_read_pg would. mdb_read_pg skips reading the page cur_pg names.
// - The scan position (MdbTableDef::cur_pg_num, cur_phys_pg, cur_row): where
//   the reader's own walk over the data pages stops, mdb_fetch_row goes on
//   from the page it reached; libmdb has no call that places a scan. After
//   a fetch, the row it read is found from them, to be cracked again for the
//   null flags that mdb_fetch_row does not keep.
// - The file (MdbFile::stream, db_key, jet_version): its descriptor for
//   pread when the file is not encrypted, and the Jet version that decides
//   how texts are stored.
// - The table definition (row count, columns, definition page, usage map),
//   the catalog entry's type, a column's name and type, and a cracked row's
//   fields, which libmdb offers only as struct members.
//
// Nothing else in the project touches a member of a libmdb struct. The
// build refuses a libmdb outside the 1.0 series (app/CMakeLists.txt), the
// .cpp pins with static_asserts the members' types and, around the members
// written here, their order, and libmdb_internals_test.cpp checks that
// libmdb still acts on what is written here as this file expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

// After the standard headers: mdbtools.h includes glib inside extern "C",
// and glib includes <type_traits>, which must then be there already.
#include <mdbtools.h>

namespace orvell::app::libmdb {

// --- The handle: its file and its page buffer.

// libmdb's own descriptor, or -1 when pages must go through mdb_read_pg: an
// encrypted file (db_key set), which it decrypts, or a stream without one.
int PlainDescriptor(const MdbHandle* mdb);

// True for a Jet 3 file (texts stored as libmdb formats them).
bool IsJet3(const MdbHandle* mdb);

// The file's page size in bytes.
ssize_t PageSize(const MdbHandle* mdb);

// libmdb's page buffer (PageSize bytes of it are a page).
unsigned char* PageBuffer(MdbHandle* mdb);
const unsigned char* PageBuffer(const MdbHandle* mdb);

// The number of row slots of the data page in the buffer.
unsigned RowSlots(MdbHandle* mdb);

// The page libmdb takes its buffer to hold; 0 for none.
std::uint32_t BufferedPage(const MdbHandle* mdb);

// Records that the buffer now holds page `page`, read from its start, as
// mdb_read_pg leaves it after reading the page.
void SetBufferedPage(MdbHandle* mdb, std::uint32_t page);

// libmdb skips reading the page its buffer last held; after this the next
// read of any page reads it afresh.
void ForgetBufferedPage(MdbHandle* mdb);

// --- The catalog and a table's definition.

// True when the catalog entry is a table.
bool IsTable(const MdbCatalogEntry* entry);

// The live rows the table definition counts (from the file: a hint only).
std::size_t CountedRows(const MdbTableDef* table);

// The page of the table's definition, which each of its data pages names.
unsigned long DefinitionPage(const MdbTableDef* table);

// The table's usage map as mdb_read_table read it; empty when there is
// none.
std::span<unsigned char> UsageMap(MdbTableDef* table);

// What the reader needs of a column.
struct ColumnDefinition {
  std::string name;  // UTF-8
  int type = 0;      // MDB_TEXT, MDB_LONGINT, ...
  int scale = 0;     // of an MDB_NUMERIC
  int precision = 0;
};

// The columns mdb_read_columns read, in the table's order: no more than the
// definition counts and the column list really holds.
std::vector<ColumnDefinition> Columns(const MdbTableDef* table);

// --- The table's scan (mdb_fetch_row).

// Places the scan, after mdb_rewind_table, as mdb_fetch_row leaves it when
// the next row it reads is slot `next_row` of data page `page`, which the
// buffer must hold. With `next_row` behind the page's last slot, the scan
// goes on at the next page the usage map names.
void ResumeScanAt(MdbTableDef* table, std::uint32_t page, unsigned next_row);

// The slot of the row mdb_fetch_row has just read, on BufferedPage.
unsigned RowJustFetched(const MdbTableDef* table);

// --- A cracked row (mdb_crack_row).

// One field of a cracked row.
struct CrackedValue {
  int column = 0;  // the column's index; from the file, so not yet checked
  bool is_null = false;
  int start = 0;  // the stored bytes' place in the page buffer
  int size = 0;
};

CrackedValue ReadCrackedValue(const MdbField& field);

}  // namespace orvell::app::libmdb
