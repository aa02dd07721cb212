#include "source/source_db.h"

#include <mdbtools.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "base/little_endian.h"
#include "base/unicode.h"
#include "platform/file_io.h"
#include "source/libmdb_internals.h"
#include "source/stderr_capture.h"

namespace orvell::app {
namespace {

using libmdb::ColumnDefinition;
using libmdb::CrackedValue;

std::string Quoted(std::u16string_view text) { return "'" + ToUtf8(text) + "'"; }

// A failure's message followed by what libmdb printed while it happened.
std::string WithDiagnostics(std::string message, const std::string& captured) {
  const std::string summary = DiagnosticSummary(captured);
  if (!summary.empty()) message += " libmdb: " + summary;
  return message;
}

// Text that libmdb formats itself (memo, Jet 3 text, replication ids).
std::u16string LibmdbText(MdbHandle* mdb, int start, int type, int size) {
  char* s = mdb_col_to_string(mdb, libmdb::PageBuffer(mdb), start, type, size);
  if (s == nullptr) return {};
  std::u16string text = FromUtf8(s);
  g_free(s);
  return text;
}

// A value of a type the import never reads, or one that does not decode.
FieldValue BinaryValue() {
  FieldValue v;
  v.kind = FieldValue::Kind::Binary;
  return v;
}

// A boolean lives in the null bitmap: a set bit (not "null") is true.
FieldValue DecodeBoolean(const CrackedValue& field) {
  FieldValue v;
  v.kind = FieldValue::Kind::Boolean;
  v.integer = field.is_null ? 0 : -1;
  return v;
}

// True when the stored bytes of a value lie inside the page.
bool ValueInPage(const MdbHandle* mdb, const CrackedValue& field) {
  const long page_size = libmdb::PageSize(mdb);
  return field.start >= 0 && field.size >= 0 &&
         field.start + static_cast<long>(field.size) <= page_size;
}

// The stored bytes of a value that lies inside the page.
const unsigned char* StoredBytes(const MdbHandle* mdb, const CrackedValue& field) {
  return libmdb::PageBuffer(mdb) + field.start;
}

// The whole numbers: byte, 16-bit and 32-bit (a complex column holds the
// 32-bit id of its values). Empty when the value is cut short.
std::optional<FieldValue> DecodeInteger(const MdbHandle* mdb, int type, const CrackedValue& field) {
  const unsigned char* p = StoredBytes(mdb, field);
  FieldValue v;
  v.kind = FieldValue::Kind::Integer;
  switch (type) {
    case MDB_BYTE:
      if (field.size < 1) return std::nullopt;
      v.integer = p[0];
      break;
    case MDB_INT:
      if (field.size < 2) return std::nullopt;
      v.integer = DecodeInt16(p);
      break;
    default:  // MDB_LONGINT, MDB_COMPLEX
      if (field.size < 4) return std::nullopt;
      v.integer = DecodeInt32(p);
      break;
  }
  return v;
}

// The real numbers: currency (a 64-bit count of ten-thousandths), single and
// double. Empty when the value is cut short.
std::optional<FieldValue> DecodeReal(const MdbHandle* mdb, int type, const CrackedValue& field) {
  const unsigned char* p = StoredBytes(mdb, field);
  FieldValue v;
  v.kind = FieldValue::Kind::Real;
  switch (type) {
    case MDB_MONEY:
      if (field.size < 8) return std::nullopt;
      v.real = static_cast<double>(DecodeInt64(p)) / 10000.0;
      break;
    case MDB_FLOAT:
      if (field.size < 4) return std::nullopt;
      v.real = DecodeFloat(p);
      break;
    default:  // MDB_DOUBLE
      if (field.size < 8) return std::nullopt;
      v.real = DecodeDouble(p);
      break;
  }
  return v;
}

// A date-time: its day count as a double. Empty when it is cut short.
std::optional<FieldValue> DecodeDateTime(const MdbHandle* mdb, const CrackedValue& field) {
  if (field.size < 8) return std::nullopt;
  FieldValue v;
  v.kind = FieldValue::Kind::DateTime;
  v.real = DecodeDouble(StoredBytes(mdb, field));
  return v;
}

// A text column: Jet 3 texts as libmdb formats them, Jet 4 texts decoded
// here (and only when `keep_text`).
FieldValue DecodeText(MdbHandle* mdb, const CrackedValue& field, bool keep_text) {
  FieldValue v;
  v.kind = FieldValue::Kind::Text;
  if (libmdb::IsJet3(mdb)) {
    v.text = LibmdbText(mdb, field.start, MDB_TEXT, field.size);
  } else if (keep_text) {
    v.text = DecodeJet4Text(StoredBytes(mdb, field), static_cast<std::size_t>(field.size));
  }
  return v;
}

// A memo or a replication id, as libmdb formats it.
FieldValue DecodeLibmdbText(MdbHandle* mdb, int type, const CrackedValue& field) {
  FieldValue v;
  v.kind = FieldValue::Kind::Text;
  v.text = LibmdbText(mdb, field.start, type, field.size);
  return v;
}

// A decimal number: libmdb's digits read as a double. Empty when libmdb
// gives no digits or they are not a number.
std::optional<FieldValue> DecodeNumeric(MdbHandle* mdb, const ColumnDefinition& col,
                                        const CrackedValue& field) {
  char* s = mdb_numeric_to_string(mdb, field.start, col.scale, col.precision);
  if (s == nullptr) return std::nullopt;
  std::string digits = s;
  g_free(s);
  double d = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  FieldValue v;
  v.kind = FieldValue::Kind::Real;
  v.real = d;
  return v;
}

// Decodes one value of a cracked row. `damaged` is set when the stored bytes
// cannot hold a value of the column's type (outside the page, too short for a
// fixed-size type, a number that does not decode): the row is unreadable.
// Types the import never reads come back as Binary without being damage. With
// `keep_text` false a Jet 4 text is only checked, not copied (the chapter
// index keeps one value of a row); values libmdb formats are still formatted,
// so that its diagnostics are the same either way.
FieldValue DecodeField(MdbHandle* mdb, const ColumnDefinition& col, const CrackedValue& field,
                       bool& damaged, bool keep_text = true) {
  if (col.type == MDB_BOOL) return DecodeBoolean(field);
  if (field.is_null) return FieldValue{};
  std::optional<FieldValue> v;
  if (ValueInPage(mdb, field)) {
    switch (col.type) {
      case MDB_BYTE:
      case MDB_INT:
      case MDB_LONGINT:
      case MDB_COMPLEX:
        v = DecodeInteger(mdb, col.type, field);
        break;
      case MDB_MONEY:
      case MDB_FLOAT:
      case MDB_DOUBLE:
        v = DecodeReal(mdb, col.type, field);
        break;
      case MDB_DATETIME:
        v = DecodeDateTime(mdb, field);
        break;
      case MDB_TEXT:
        return DecodeText(mdb, field, keep_text);
      case MDB_MEMO:
      case MDB_REPID:
        return DecodeLibmdbText(mdb, col.type, field);
      case MDB_NUMERIC:
        v = DecodeNumeric(mdb, col, field);
        break;
      default:
        return BinaryValue();  // a type the import never reads
    }
  }
  if (v) return std::move(*v);
  damaged = true;
  return BinaryValue();
}

// Where a row lives in the file: its data page and its number in that page.
struct RowPlace {
  std::uint32_t page = 0;
  std::uint16_t row = 0;
};

struct TableDefFree {
  void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};
using TableDefPtr = std::unique_ptr<MdbTableDef, TableDefFree>;

// A table's definition with its columns read.
struct OpenedTable {
  TableDefPtr def;
  std::vector<ColumnDefinition> cols;
  std::vector<std::u16string> names;
};

// Finds table `name` and reads its definition. The catalog is read once per
// handle: each catalog read frees the entries that earlier table handles
// point into.
OpenedTable OpenTable(MdbHandle* mdb, bool& catalog_read, const char* name,
                      const std::u16string& path, StderrCapture& diagnostics) {
  auto missing = [&] {
    return DatabaseError(WithDiagnostics("Cannot find table '" + std::string(name) + "' in " +
                                             Quoted(path) +
                                             " (the file is damaged or is not a library database).",
                                         diagnostics.Finish()));
  };
  if (!catalog_read) {
    if (mdb_read_catalog(mdb, MDB_TABLE) == nullptr) throw missing();
    catalog_read = true;
  }
  MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb, name);
  if (entry == nullptr || !libmdb::IsTable(entry)) throw missing();
  OpenedTable t;
  t.def.reset(mdb_read_table(entry));
  if (t.def == nullptr) throw missing();
  if (mdb_read_columns(t.def.get()) == nullptr) throw missing();
  t.cols = libmdb::Columns(t.def.get());
  for (const ColumnDefinition& col : t.cols) t.names.push_back(FromUtf8(col.name));
  return t;
}

// A row's entry in its page's table of row offsets: the low 13 bits say
// where the row starts in the page, bit 14 that the row was deleted.
constexpr int kRowStartMask = 0x1fff;
constexpr int kRowDeletedFlag = 0x4000;

// Finds row `row` of the page in libmdb's buffer: its offset entry (flags
// included) and its size.
bool FindRow(MdbHandle* mdb, std::uint16_t row, int& entry, std::size_t& size) {
  return mdb_find_row(mdb, row, &entry, &size) == 0;
}

// True for a row that is there: it has bytes and its offset entry is not
// flagged deleted.
bool RowOffsetIsLive(int entry, std::size_t size) {
  return size > 0 && (entry & kRowDeletedFlag) == 0;
}

// Cracks the row found at `entry` into `fields`: the null flags and the
// places of its values in the page.
bool CrackRow(MdbTableDef* table, int entry, std::size_t size, std::vector<MdbField>& fields) {
  return mdb_crack_row(table, entry & kRowStartMask, size, fields.data()) >= 0;
}

// Decodes the values of a cracked row into `row`, one per column (a column
// the row does not mention is NULL). Only the columns `keep` marks have their
// Jet 4 texts copied (all when `keep` is null); every value is checked.
// False when a value does not decode.
bool DecodeRow(MdbHandle* mdb, const std::vector<ColumnDefinition>& cols,
               const std::vector<MdbField>& fields, FieldValue* row,
               const std::vector<bool>* keep) {
  const int num_cols = static_cast<int>(cols.size());
  std::fill_n(row, cols.size(), FieldValue{});
  bool damaged = false;
  for (int i = 0; i < num_cols; ++i) {
    const CrackedValue field = libmdb::ReadCrackedValue(fields[static_cast<std::size_t>(i)]);
    if (field.column < 0 || field.column >= num_cols) {
      damaged = true;
      continue;
    }
    const auto c = static_cast<std::size_t>(field.column);
    row[c] = DecodeField(mdb, cols[c], field, damaged, keep == nullptr || (*keep)[c]);
  }
  return !damaged;
}

// Reads `size` bytes at `offset` (ReadFullyAt, pread): the bytes read, fewer
// when the file ends first. A read at an offset moves no file offset, so
// libmdb's stream, which seeks before every read of its own, is undisturbed.
ssize_t ReadAt(int fd, unsigned char* buffer, ssize_t size, off_t offset) {
  if (size <= 0) return 0;
  return static_cast<ssize_t>(ReadFullyAt(fd, buffer, static_cast<std::size_t>(size), offset));
}

// The file offset of page `page`.
off_t PageOffset(const MdbHandle* mdb, std::uint32_t page) {
  return static_cast<off_t>(page) * libmdb::PageSize(mdb);
}

// Reads page `page` into libmdb's page buffer and makes it the current page,
// as mdb_read_pg does, but with one pread where mdb_read_pg makes four calls
// (fstat, two seeks, read): a book's chapter rows lie on as many pages as it
// has chapters, so this is one call a chapter. Pages PlainDescriptor does not
// vouch for go through mdb_read_pg. Returns the bytes read: the page size, or
// less past the end of the file.
ssize_t ReadPage(MdbHandle* mdb, std::uint32_t page) {
  const int fd = libmdb::PlainDescriptor(mdb);
  if (fd < 0) return mdb_read_pg(mdb, page);
  const ssize_t got =
      ReadAt(fd, libmdb::PageBuffer(mdb), libmdb::PageSize(mdb), PageOffset(mdb, page));
  libmdb::SetBufferedPage(mdb, page);
  return got;
}

// Reads page `page` whole into libmdb's buffer: false when the file ends
// before the page does.
bool ReadWholePage(MdbHandle* mdb, std::uint32_t page) {
  return ReadPage(mdb, page) == libmdb::PageSize(mdb);
}

// True when the page in the buffer is a data page.
bool PageIsData(const MdbHandle* mdb) { return libmdb::PageBuffer(mdb)[0] == MDB_PAGE_DATA; }

// True when the data page in the buffer holds rows of `table` (the page
// names the page of its table's definition).
bool PageBelongsTo(MdbHandle* mdb, const MdbTableDef* table) {
  return static_cast<unsigned long>(mdb_get_int32(libmdb::PageBuffer(mdb), 4)) ==
         libmdb::DefinitionPage(table);
}

// The data pages of a table in the order libmdb's scan (mdb_fetch_row) reads
// them, each with one pread. libmdb finds each next page in the table's usage
// map and reads it with four system calls; a map too large to lie inline
// (type 1) names pages that hold its bitmap, and libmdb reads that page again
// for every data page, so a scan cost eight calls a page. Here each bitmap
// page is read once and each data page once.
//
// The walk goes only as far as it can answer as libmdb would: at a map of
// another type, a bitmap or data page that does not read whole, or a page
// the map names that is not a data page of the table (libmdb warns and goes
// on), it stops, and HandOver leaves libmdb's scan state as libmdb's own scan
// would have left it after the last page walked, so that mdb_fetch_row goes
// on from there, with its own reads, warnings and fallbacks. libmdb's state
// is the page in its buffer and three fields of the table definition.
class DataPages {
 public:
  DataPages(MdbHandle* mdb, MdbTableDef* table)
      : mdb_(mdb),
        table_(table),
        map_(libmdb::UsageMap(table)),
        fd_(libmdb::PlainDescriptor(mdb)) {}

  // Reads the next data page into libmdb's buffer: false at the end of the
  // table, or where libmdb has to go on (handed_over() tells which).
  bool Next() {
    if (fd_ < 0 || map_.empty()) return Stop(true);
    const std::int32_t next = FindNext(current_);
    if (next < 0) return Stop(true);
    const auto page = static_cast<std::uint32_t>(next);
    if (page == 0 || page == current_) return Stop(false);
    const ssize_t size = libmdb::PageSize(mdb_);
    buffer_.resize(static_cast<std::size_t>(size));
    if (ReadAt(fd_, buffer_.data(), size, PageOffset(mdb_, page)) != size ||
        buffer_[0] != MDB_PAGE_DATA ||
        static_cast<unsigned long>(mdb_get_int32(buffer_.data(), 4)) !=
            libmdb::DefinitionPage(table_)) {
      return Stop(true);
    }
    std::copy(buffer_.begin(), buffer_.end(), libmdb::PageBuffer(mdb_));
    libmdb::SetBufferedPage(mdb_, page);
    current_ = page;
    return true;
  }

  // The page in libmdb's buffer, after Next returned true.
  std::uint32_t page() const { return current_; }

  bool handed_over() const { return handed_over_; }

  // After a hand-over, sets libmdb's scan where the walk stopped: behind
  // every row of the last page walked, or not started when there was none.
  void HandOver() {
    mdb_rewind_table(table_);
    if (current_ == 0) return;
    libmdb::ResumeScanAt(table_, current_, libmdb::RowSlots(mdb_));
  }

 private:
  bool Stop(bool hand_over) {
    handed_over_ = hand_over;
    return false;
  }

  // The first page after `after` that the usage map marks, as
  // mdb_map_find_next answers; 0 when there is none, -1 where libmdb has to
  // answer itself. An inline map (type 0) needs no read, so libmdb answers.
  std::int32_t FindNext(std::uint32_t after) {
    const unsigned char* map = map_.data();
    const auto map_size = static_cast<std::uint32_t>(map_.size());
    if (map[0] == 0) return mdb_map_find_next(mdb_, map_.data(), map_size, after);
    if (map[0] != 1) return -1;
    // Each bitmap page covers the pages its bits after a 4-byte header count,
    // its number in the map times as many on; a map entry of 0 is skipped.
    const std::uint32_t bits = static_cast<std::uint32_t>(libmdb::PageSize(mdb_)) * 8 - 32;
    const std::uint32_t map_pages = (map_size - 1) / 4;
    std::uint32_t offset = (after + 1) % bits;
    for (std::uint32_t index = (after + 1) / bits; index < map_pages; ++index) {
      const std::uint32_t bitmap_page = DecodeFixed32(map + index * 4 + 1);
      if (bitmap_page == 0) continue;  // as libmdb: the offset still applies
      if (!ReadBitmap(bitmap_page)) return -1;
      for (std::uint32_t i = offset; i < bits; ++i) {
        if (bitmap_[4 + i / 8] & (1u << (i % 8)))
          return static_cast<std::int32_t>(index * bits + i);
      }
      offset = 0;
    }
    return 0;
  }

  // Reads bitmap page `page` unless it is the one read last; false when it
  // does not read whole.
  bool ReadBitmap(std::uint32_t page) {
    if (bitmap_page_ == page && !bitmap_.empty()) return true;
    const ssize_t size = libmdb::PageSize(mdb_);
    bitmap_.resize(static_cast<std::size_t>(size));
    bitmap_page_ = 0;
    if (ReadAt(fd_, bitmap_.data(), size, PageOffset(mdb_, page)) != size) return false;
    bitmap_page_ = page;
    return true;
  }

  MdbHandle* mdb_;
  MdbTableDef* table_;
  std::span<unsigned char> map_;  // the table's usage map
  int fd_;
  std::uint32_t current_ = 0;  // the page last walked; 0 before the first
  bool handed_over_ = false;
  std::vector<unsigned char> buffer_;
  std::vector<unsigned char> bitmap_;
  std::uint32_t bitmap_page_ = 0;
};

// Walks every live row of the table and hands it, cracked, to
// `visit(fields, place)`, which returns false when the row does not decode.
// The table definition counts the live rows (a deleted row is flagged in its
// page and no longer counted). libmdb passes over a row whose place in the
// page or whose contents are damaged, sometimes with a warning and sometimes
// without, and goes on with the next: a scan that returns another number of
// rows than the definition counts, or a row that does not decode, means the
// table is damaged, and no query on it may answer. Returns the number of rows.
//
// The rows are the ones mdb_fetch_row returns, in its order: DataPages reads
// the pages, and each row is taken as mdb_read_row takes it (a row whose
// offset entry is out of place, empty or flagged deleted, or that does not
// crack, is passed over). Cracking it here once gives the null flags and the
// value positions that mdb_fetch_row, which keeps only bound values, does
// not; it would crack each row twice. Where DataPages hands over, the scan
// goes on with mdb_fetch_row.
template <typename Visit>
std::size_t ScanRows(MdbHandle* mdb, const OpenedTable& t, const char* name,
                     const std::u16string& path, StderrCapture& diagnostics, const Visit& visit) {
  MdbTableDef* table = t.def.get();
  const std::size_t counted = libmdb::CountedRows(table);
  std::size_t read = 0;
  std::size_t unreadable = 0;
  if (!t.cols.empty()) {
    std::vector<MdbField> fields(t.cols.size());
    auto visit_cracked = [&](const RowPlace& place) {
      if (visit(fields, place)) {
        ++read;
      } else {
        ++unreadable;
      }
    };
    mdb_rewind_table(table);
    DataPages pages(mdb, table);
    while (pages.Next()) {
      const unsigned slots = libmdb::RowSlots(mdb);
      for (unsigned slot = 0; slot < slots; ++slot) {
        const auto row = static_cast<std::uint16_t>(slot);
        int entry = 0;
        std::size_t size = 0;
        if (FindRow(mdb, row, entry, size) && RowOffsetIsLive(entry, size) &&
            CrackRow(table, entry, size, fields)) {
          visit_cracked(RowPlace{pages.page(), row});
        }
      }
    }
    if (pages.handed_over()) {
      pages.HandOver();
      while (mdb_fetch_row(table)) {
        // The fetch has cracked the row but keeps only the bound values;
        // crack it again for the null flags and the value positions in the
        // page. The page in the buffer is the one libmdb read last.
        const RowPlace place{libmdb::BufferedPage(mdb),
                             static_cast<std::uint16_t>(libmdb::RowJustFetched(table))};
        int entry = 0;
        std::size_t size = 0;
        if (FindRow(mdb, place.row, entry, size) && CrackRow(table, entry, size, fields)) {
          visit_cracked(place);
        } else {
          ++unreadable;
        }
      }
    }
  }
  if (read != counted || unreadable > 0) {
    std::string damage;
    if (read > counted) {
      damage = "its definition counts " + std::to_string(counted) + " rows but " +
               std::to_string(read) + " were found.";
    } else {
      const std::size_t lost = read < counted ? counted - read : unreadable;
      damage =
          std::to_string(lost) + " of its " + std::to_string(counted) + " rows could not be read.";
    }
    throw DatabaseError(WithDiagnostics(
        "Table '" + std::string(name) + "' in " + Quoted(path) + " is damaged: " + damage,
        diagnostics.Finish()));
  }
  return read;
}

// True when the decoded row's column `id_column` holds `novel_id`.
bool RowBelongsToBook(const FieldValue* row, std::size_t id_column,
                      const std::u16string& novel_id) {
  std::u16string scratch;
  const std::u16string* id = ValueTextView(row[id_column], scratch);
  return id != nullptr && *id == novel_id;
}

// Reads the chapter row at `place` again into `row`: its page must still
// be a whole data page of the chapter table, the row must still be there,
// crack and decode, and still belong to the book `novel_id`.
bool ReadChapterRowAgain(MdbHandle* mdb, MdbTableDef* table,
                         const std::vector<ColumnDefinition>& cols, const RowPlace& place,
                         std::size_t id_column, const std::u16string& novel_id,
                         std::vector<MdbField>& fields, FieldValue* row,
                         std::optional<std::uint32_t>& checked) {
  // A book's rows often share a page: the page `checked` for an earlier
  // row of this book is not read again while the buffer still holds it
  // (libmdb keeps a note of the page its buffer holds; its own reads rely
  // on it).
  if (!(checked && *checked == place.page && libmdb::BufferedPage(mdb) == place.page)) {
    checked.reset();
    if (!ReadWholePage(mdb, place.page) || !PageIsData(mdb) || !PageBelongsTo(mdb, table)) {
      return false;
    }
    checked = place.page;
  }
  int entry = 0;
  std::size_t size = 0;
  if (!FindRow(mdb, place.row, entry, size) || !RowOffsetIsLive(entry, size)) return false;
  if (!CrackRow(table, entry, size, fields)) return false;
  return DecodeRow(mdb, cols, fields, row, nullptr) && RowBelongsToBook(row, id_column, novel_id);
}

}  // namespace

struct SourceConnection::Handle {
  MdbHandle* mdb = nullptr;
  bool catalog_read = false;
  // The chapter table's definition, kept to read a book's rows again.
  TableDefPtr chapter_table;
  std::vector<ColumnDefinition> chapter_columns;
  ~Handle() {
    chapter_table.reset();
    if (mdb != nullptr) mdb_close(mdb);
  }
};

// What the chapter table leaves in memory: per book the places of its rows
// in the file in scan order, 8 bytes a row. The values are read again, and
// ordered, when the book is asked for: a stable sort of one book's rows in
// scan order gives them the order a stable sort of the whole table does.
struct SourceConnection::ChapterIndex {
  using RowsById = std::unordered_map<std::u16string, std::vector<RowPlace>>;
  std::shared_ptr<const TableData> shape;  // name and columns, no rows
  std::size_t row_count = 0;
  int id_column = -1;
  int order_column = -1;
  RowsById by_id;
  // The entries of by_id in the order their first rows were scanned (a
  // map's entries stay where they are while it grows).
  std::vector<const RowsById::value_type*> ids_in_scan_order;
};

SourceConnection::SourceConnection(const std::u16string& path) : path_(path) {
  std::filesystem::path file = PathFromText(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw DatabaseError("Could not find file " + Quoted(path) + ".");
  }
  // An absolute path keeps libmdb from searching the folders of MDBPATH.
  std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) absolute = file;
  handle_ = std::make_unique<Handle>();
  StderrCapture diagnostics;
  handle_->mdb = mdb_open(absolute.c_str(), MDB_NOFLAGS);
  if (handle_->mdb == nullptr) {
    throw DatabaseError(WithDiagnostics("Unrecognized database format " + Quoted(path) + ".",
                                        diagnostics.Finish()));
  }
}

SourceConnection::~SourceConnection() = default;

void SourceConnection::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  handle_.reset();
}

std::shared_ptr<const TableData> SourceConnection::ReadTable(const char* name) {
  if (!handle_) throw DatabaseError("The connection is closed.");
  MdbHandle* mdb = handle_->mdb;
  // libmdb's own reports of what it met on the way stay out of the tool's
  // output; they end up in the error when the table cannot be read.
  StderrCapture diagnostics;
  OpenedTable t = OpenTable(mdb, handle_->catalog_read, name, path_, diagnostics);
  auto data = std::make_shared<TableData>();
  data->name = FromUtf8(name);
  data->columns = t.names;
  // The count comes from the file, so it is only a hint for the reservation:
  // a bounded one keeps a wild count from asking for gigabytes.
  const std::size_t width = t.cols.size();
  data->values.reserve(
      std::min<std::size_t>(libmdb::CountedRows(t.def.get()), std::size_t{1} << 16) * width);
  ScanRows(mdb, t, name, path_, diagnostics,
           [&](const std::vector<MdbField>& fields, const RowPlace&) {
             const std::size_t start = data->values.size();
             data->values.resize(start + width);
             if (DecodeRow(mdb, t.cols, fields, data->values.data() + start, nullptr)) return true;
             data->values.resize(start);
             return false;
           });
  return data;
}

namespace {

// Row numbers of `table` ordered by column `order` ascending, stable.
std::vector<std::uint32_t> OrderedRows(const TableData& table, int order) {
  std::vector<std::uint32_t> rows(table.RowCount());
  for (std::uint32_t i = 0; i < rows.size(); ++i) rows[i] = i;
  std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
    return CompareForOrder(table.Row(a)[order], table.Row(b)[order]) < 0;
  });
  return rows;
}

int RequireColumn(const TableData& table, std::u16string_view column) {
  int index = table.ColumnIndex(column);
  if (index < 0) {
    throw DatabaseError("Column " + Quoted(column) + " not found in table " + Quoted(table.name) +
                        ".");
  }
  return index;
}

// Groups the rows (in the given order) by the text form of column `key`.
// Rows whose key is NULL match no id.
std::unordered_map<std::u16string, std::shared_ptr<const std::vector<std::uint32_t>>> GroupRows(
    const TableData& table, int key, const std::vector<std::uint32_t>& order) {
  std::unordered_map<std::u16string, std::vector<std::uint32_t>> groups;
  std::u16string id;
  for (std::uint32_t r : order) {
    if (ValueText(table.Row(r)[key], id)) groups[id].push_back(r);
  }
  std::unordered_map<std::u16string, std::shared_ptr<const std::vector<std::uint32_t>>> out;
  out.reserve(groups.size());
  for (auto& [k, rows] : groups) {
    out.emplace(k, std::make_shared<const std::vector<std::uint32_t>>(std::move(rows)));
  }
  return out;
}

std::shared_ptr<const std::vector<std::uint32_t>> NoRows() {
  return std::make_shared<const std::vector<std::uint32_t>>();
}

}  // namespace

// A table that could not be read fails every later query on this connection
// with the same message, without reading it again.
template <typename Read>
void SourceConnection::ReadOnce(std::string& error, const Read& read) {
  if (!error.empty()) throw DatabaseError(error);
  try {
    read();
  } catch (const DatabaseError& e) {
    if (handle_) error = e.what();
    throw;
  }
}

std::shared_ptr<const TableData> SourceConnection::Books() {
  if (!books_) ReadOnce(books_error_, [this] { ReadBooks(); });
  return books_;
}

void SourceConnection::ReadBooks() {
  auto table = ReadTable("book_novel");
  int id = RequireColumn(*table, u"NovelID");
  std::vector<std::uint32_t> storage(table->RowCount());
  for (std::uint32_t i = 0; i < storage.size(); ++i) storage[i] = i;
  books_by_id_ = GroupRows(*table, id, storage);
  books_ = std::move(table);
}

Recordset SourceConnection::OpenListing() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto table = Books();
  if (!listing_) {
    int order = RequireColumn(*table, u"Displayorder");
    listing_ = std::make_shared<const std::vector<std::uint32_t>>(OrderedRows(*table, order));
  }
  return Recordset(table, listing_);
}

Recordset SourceConnection::OpenBook(const std::u16string& novel_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto table = Books();
  auto it = books_by_id_.find(novel_id);
  if (it == books_by_id_.end()) return Recordset(table, NoRows());
  return Recordset(table, it->second);
}

const SourceConnection::ChapterIndex& SourceConnection::Chapters() {
  if (!chapters_) ReadOnce(chapters_error_, [this] { ReadChapters(); });
  return *chapters_;
}

void SourceConnection::ReadChapters() {
  static constexpr char kName[] = "book_NovelContent";
  if (!handle_) throw DatabaseError("The connection is closed.");
  MdbHandle* mdb = handle_->mdb;
  StderrCapture diagnostics;
  OpenedTable t = OpenTable(mdb, handle_->catalog_read, kName, path_, diagnostics);
  auto shape = std::make_shared<TableData>();
  shape->name = FromUtf8(kName);
  shape->columns = t.names;
  const int id = shape->ColumnIndex(u"NovelID");
  std::vector<bool> keep(t.cols.size(), false);
  if (id >= 0) keep[static_cast<std::size_t>(id)] = true;

  // Every row is decoded (a row that does not decode is damage), but only
  // its book and its place are kept.
  auto index = std::make_unique<ChapterIndex>();
  std::vector<FieldValue> row(t.cols.size());
  std::u16string book;
  const std::size_t rows =
      ScanRows(mdb, t, kName, path_, diagnostics,
               [&](const std::vector<MdbField>& fields, const RowPlace& place) {
                 if (!DecodeRow(mdb, t.cols, fields, row.data(), &keep)) return false;
                 // Without the column the query fails below, after the damage check.
                 if (id < 0) return true;
                 // A row whose NovelID is NULL matches no id.
                 if (ValueText(row[static_cast<std::size_t>(id)], book)) {
                   auto [entry, added] = index->by_id.try_emplace(book);
                   if (added) index->ids_in_scan_order.push_back(&*entry);
                   entry->second.push_back(place);
                 }
                 return true;
               });
  RequireColumn(*shape, u"NovelID");
  index->order_column = RequireColumn(*shape, u"Displayorder");
  for (auto& entry : index->by_id) entry.second.shrink_to_fit();
  index->shape = std::move(shape);
  index->row_count = rows;
  index->id_column = id;
  handle_->chapter_columns = std::move(t.cols);
  handle_->chapter_table = std::move(t.def);
  chapters_ = std::move(index);
}

std::size_t SourceConnection::ChapterRowCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Chapters().row_count;
}

void SourceConnection::CheckTables() {
  std::lock_guard<std::mutex> lock(mutex_);
  Books();
  Chapters();
}

OrphanChapters SourceConnection::FindOrphanChapters() {
  std::lock_guard<std::mutex> lock(mutex_);
  Books();
  const ChapterIndex& chapters = Chapters();
  // The index's ids are the chapters' books; those the book table lacks are
  // the orphans.
  OrphanChapters orphans;
  for (const ChapterIndex::RowsById::value_type* entry : chapters.ids_in_scan_order) {
    if (books_by_id_.count(entry->first) != 0) continue;
    orphans.rows += entry->second.size();
    ++orphans.id_count;
    if (orphans.novel_ids.size() < kOrphanIdsNamed) orphans.novel_ids.push_back(entry->first);
  }
  return orphans;
}

Recordset SourceConnection::OpenChapters(const std::u16string& novel_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ChapterIndex& chapters = Chapters();
  auto it = chapters.by_id.find(novel_id);
  if (it == chapters.by_id.end()) return Recordset(chapters.shape, NoRows());
  if (!handle_) throw DatabaseError("The connection is closed.");

  // The book's rows, read again from their pages in scan order and then
  // ordered. The file was whole when the index was made; a row that no
  // longer reads as it did (the file changed meanwhile) is damage.
  MdbHandle* mdb = handle_->mdb;
  MdbTableDef* table = handle_->chapter_table.get();
  const std::vector<ColumnDefinition>& cols = handle_->chapter_columns;
  const auto id_column = static_cast<std::size_t>(chapters.id_column);
  auto data = std::make_shared<TableData>(*chapters.shape);
  // Every row's values in one block, filled in place.
  data->values.resize(it->second.size() * cols.size());
  FieldValue* row = data->values.data();
  std::vector<MdbField> fields(cols.size());
  StderrCapture diagnostics;
  libmdb::ForgetBufferedPage(mdb);
  std::optional<std::uint32_t> checked;  // the page last read and checked
  for (const RowPlace& place : it->second) {
    if (!ReadChapterRowAgain(mdb, table, cols, place, id_column, novel_id, fields, row, checked)) {
      libmdb::ForgetBufferedPage(mdb);
      throw DatabaseError(WithDiagnostics("Table 'book_NovelContent' in " + Quoted(path_) +
                                              " is damaged: row " + std::to_string(place.row) +
                                              " of page " + std::to_string(place.page) +
                                              " no longer reads as it did.",
                                          diagnostics.Finish()));
    }
    row += cols.size();
  }
  return Recordset(data, std::make_shared<const std::vector<std::uint32_t>>(
                             OrderedRows(*data, chapters.order_column)));
}

}  // namespace orvell::app
