#include "source/libmdb_internals.h"

#include <algorithm>
#include <cstdio>

#include "platform/file_io.h"

namespace orvell::app::libmdb {
namespace {

// --- The layout of libmdb 1.0.0 that this file relies on.
//
// Every member read or written here has the type 1.0.0 declares. The members
// written (the buffered page and the scan position) also sit where 1.0.0
// puts them, each right behind the member it follows there: a release that
// adds, drops or moves members around them, or changes their types, fails
// here before it can be misread. The checks name neighbours rather than byte
// offsets, so they hold on every ABI.

// True when the member at `offset` sits right behind the one at
// `previous_offset` of `previous_size` bytes, given its own alignment.
constexpr bool Follows(std::size_t offset, std::size_t previous_offset, std::size_t previous_size,
                       std::size_t alignment) {
  const std::size_t end = previous_offset + previous_size;
  return offset == (end + alignment - 1) / alignment * alignment;
}

#define ORVELL_LIBMDB_ASSERT_FOLLOWS(Struct, previous, member)                        \
  static_assert(Follows(offsetof(Struct, member), offsetof(Struct, previous),         \
                        sizeof(Struct::previous), alignof(decltype(Struct::member))), \
                #Struct "::" #member " no longer sits right behind " #previous        \
                        " as in libmdb "                                              \
                        "1.0.0")

template <typename Member, typename Type>
constexpr bool kIs = std::is_same_v<Member, Type>;

// The handle: the file, the buffered page and the buffer.
static_assert(kIs<decltype(MdbHandle::f), MdbFile*>);
static_assert(kIs<decltype(MdbHandle::cur_pg), guint32>);
static_assert(kIs<decltype(MdbHandle::row_num), guint16>);
static_assert(kIs<decltype(MdbHandle::cur_pos), unsigned int>);
static_assert(kIs<decltype(MdbHandle::pg_buf), unsigned char[MDB_PGSIZE]>);
static_assert(kIs<decltype(MdbHandle::fmt), MdbFormatConstants*>);
static_assert(offsetof(MdbHandle, f) == 0);
ORVELL_LIBMDB_ASSERT_FOLLOWS(MdbHandle, f, cur_pg);
ORVELL_LIBMDB_ASSERT_FOLLOWS(MdbHandle, cur_pg, row_num);
ORVELL_LIBMDB_ASSERT_FOLLOWS(MdbHandle, row_num, cur_pos);
ORVELL_LIBMDB_ASSERT_FOLLOWS(MdbHandle, cur_pos, pg_buf);
// A Jet 4 page fills the buffer; a Jet 3 page is half of it.
static_assert(MDB_PGSIZE == 4096);

static_assert(kIs<decltype(MdbFile::stream), FILE*>);
static_assert(kIs<decltype(MdbFile::jet_version), guint32>);
static_assert(kIs<decltype(MdbFile::db_key), guint32>);

static_assert(kIs<decltype(MdbFormatConstants::pg_size), ssize_t>);
static_assert(kIs<decltype(MdbFormatConstants::row_count_offset), guint16>);

static_assert(kIs<decltype(MdbCatalogEntry::object_type), int>);
static_assert(kIs<decltype(MdbCatalogEntry::table_pg), unsigned long>);

// The table definition: its counts, columns and usage map, and the scan
// position mdb_fetch_row keeps.
static_assert(kIs<decltype(MdbTableDef::entry), MdbCatalogEntry*>);
static_assert(kIs<decltype(MdbTableDef::num_cols), unsigned int>);
static_assert(kIs<decltype(MdbTableDef::columns), GPtrArray*>);
static_assert(kIs<decltype(MdbTableDef::num_rows), unsigned int>);
static_assert(kIs<decltype(MdbTableDef::first_data_pg), guint32>);
static_assert(kIs<decltype(MdbTableDef::cur_pg_num), guint32>);
static_assert(kIs<decltype(MdbTableDef::cur_phys_pg), guint32>);
static_assert(kIs<decltype(MdbTableDef::cur_row), unsigned int>);
static_assert(kIs<decltype(MdbTableDef::noskip_del), int>);
static_assert(kIs<decltype(MdbTableDef::map_sz), std::size_t>);
static_assert(kIs<decltype(MdbTableDef::usage_map), unsigned char*>);
ORVELL_LIBMDB_ASSERT_FOLLOWS(MdbTableDef, first_data_pg, cur_pg_num);
ORVELL_LIBMDB_ASSERT_FOLLOWS(MdbTableDef, cur_pg_num, cur_phys_pg);
ORVELL_LIBMDB_ASSERT_FOLLOWS(MdbTableDef, cur_phys_pg, cur_row);
ORVELL_LIBMDB_ASSERT_FOLLOWS(MdbTableDef, cur_row, noskip_del);

static_assert(kIs<decltype(MdbColumn::name), char[MDB_MAX_OBJ_NAME + 1]>);
static_assert(kIs<decltype(MdbColumn::col_type), int>);
static_assert(kIs<decltype(MdbColumn::col_scale), int>);
static_assert(kIs<decltype(MdbColumn::col_prec), int>);

static_assert(kIs<decltype(MdbField::siz), int>);
static_assert(kIs<decltype(MdbField::start), int>);
static_assert(kIs<decltype(MdbField::is_null), unsigned char>);
static_assert(kIs<decltype(MdbField::colnum), int>);

#undef ORVELL_LIBMDB_ASSERT_FOLLOWS

}  // namespace

int PlainDescriptor(const MdbHandle* mdb) {
  if (mdb->f->db_key != 0 || mdb->f->stream == nullptr) return -1;
  return DescriptorOfStream(mdb->f->stream);
}

bool IsJet3(const MdbHandle* mdb) { return mdb->f->jet_version == MDB_VER_JET3; }

ssize_t PageSize(const MdbHandle* mdb) { return mdb->fmt->pg_size; }

unsigned char* PageBuffer(MdbHandle* mdb) { return mdb->pg_buf; }

const unsigned char* PageBuffer(const MdbHandle* mdb) { return mdb->pg_buf; }

unsigned RowSlots(MdbHandle* mdb) {
  return static_cast<unsigned>(mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset));
}

std::uint32_t BufferedPage(const MdbHandle* mdb) { return mdb->cur_pg; }

void SetBufferedPage(MdbHandle* mdb, std::uint32_t page) {
  mdb->cur_pg = page;
  mdb->cur_pos = 0;
}

void ForgetBufferedPage(MdbHandle* mdb) { mdb->cur_pg = 0; }

bool IsTable(const MdbCatalogEntry* entry) { return entry->object_type == MDB_TABLE; }

std::size_t CountedRows(const MdbTableDef* table) { return table->num_rows; }

unsigned long DefinitionPage(const MdbTableDef* table) { return table->entry->table_pg; }

std::span<unsigned char> UsageMap(MdbTableDef* table) {
  if (table->usage_map == nullptr) return {};
  return {table->usage_map, table->map_sz};
}

std::vector<ColumnDefinition> Columns(const MdbTableDef* table) {
  const unsigned count = std::min<unsigned>(table->num_cols, table->columns->len);
  std::vector<ColumnDefinition> columns(count);
  for (unsigned i = 0; i < count; ++i) {
    const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table->columns, i));
    columns[i] = {col->name, col->col_type, col->col_scale, col->col_prec};
  }
  return columns;
}

void ResumeScanAt(MdbTableDef* table, std::uint32_t page, unsigned next_row) {
  table->cur_pg_num = 1;  // started: mdb_fetch_row does not look for a first page
  table->cur_phys_pg = page;
  table->cur_row = next_row;
}

unsigned RowJustFetched(const MdbTableDef* table) { return table->cur_row - 1; }

CrackedValue ReadCrackedValue(const MdbField& field) {
  return {field.colnum, field.is_null != 0, field.start, field.siz};
}

}  // namespace orvell::app::libmdb
