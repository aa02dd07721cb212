// The rows a query on the source database returned, and the cursor over
// them. Nothing here knows libmdb: source_db.h reads the tables and hands
// their decoded rows to a Recordset.
//
// A Recordset is a forward cursor over the rows one query returned. It holds
// its rows itself (a book's chapter rows are its own; the book rows are
// shared, read-only, with the connection and other recordsets), so they stay
// alive while it exists, also after the connection is closed or destroyed.
//
// Threads: a Recordset is not shared: each belongs to one thread at a time,
// and it needs neither the connection nor its lock, so it may be walked on
// another thread than the one that opened it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "source/jet_value.h"

namespace orvell::app {

// Every failure of the source database and of its recordsets, with a
// readable message.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table as read: column names in table order, rows in storage order.
struct TableData {
  std::u16string name;
  std::vector<std::u16string> columns;
  // The rows' values one row after the other, a value for each column: one
  // block for the table, not one for each row.
  std::vector<FieldValue> values;
  // Position of a column (names match ignoring ASCII case), or -1.
  int ColumnIndex(std::u16string_view column) const;
  std::size_t RowCount() const { return columns.empty() ? 0 : values.size() / columns.size(); }
  // The values of row `row`, columns.size() of them.
  const FieldValue* Row(std::size_t row) const { return values.data() + row * columns.size(); }
};

class Recordset {
 public:
  Recordset() = default;
  Recordset(std::shared_ptr<const TableData> table,
            std::shared_ptr<const std::vector<std::uint32_t>> rows);

  // True when the cursor stands behind the last row (also once closed).
  bool AtEnd() const;
  void Next();
  // The number of rows the query returned.
  std::size_t RecordCount() const;

  // The current row's value of a column as text: text columns as stored,
  // whole numbers as decimal digits, real numbers as the shortest exact
  // decimal, dates as "YYYY-MM-DD hh:mm:ss", booleans as "True"/"False".
  // Throws DatabaseError for an absent column, a NULL, a binary value or
  // when the cursor is at its end.
  std::u16string FieldText(std::u16string_view column) const;
  // The value of the column at a position counted from 0 (throws when out of
  // range or at the end). The value may be NULL.
  const FieldValue& FieldByPosition(std::size_t position) const;
  // The value as a real number; a date column gives its day count, a text
  // that holds a decimal number gives that number. Throws for an absent
  // column, a NULL or a value that is not a number.
  double FieldReal(std::u16string_view column) const;

  // The same reads for a column that may be missing: empty wherever the
  // functions above throw (an absent column, a NULL, a value of the wrong
  // kind, no current record), the value otherwise. They never throw except
  // std::bad_alloc.
  std::optional<std::u16string> TryFieldText(std::u16string_view column) const;
  std::optional<FieldValue> TryFieldByPosition(std::size_t position) const;
  std::optional<double> TryFieldReal(std::u16string_view column) const;

  // The position of a column as the reads by name find it, or -1 when the
  // table has none: a reader of many rows finds its columns once.
  int ColumnPosition(std::u16string_view column) const;
  // TryFieldText and TryFieldReal of the column at such a position (-1 reads
  // as an absent column). The text comes without a copy: the stored text
  // when the value is a text, otherwise `scratch` holding its text form; null
  // where TryFieldText is empty. It lives as long as the recordset's rows or
  // `scratch`'s contents.
  const std::u16string* TryTextByPosition(int position, std::u16string& scratch) const;
  std::optional<double> TryRealByPosition(int position) const;

  void Close();

 private:
  const FieldValue& Field(std::u16string_view column) const;
  // The current row's value of a column, or null (no such column, no
  // current record).
  const FieldValue* FindField(std::u16string_view column) const;
  // The current row's value at a position, or null (out of range, no
  // current record).
  const FieldValue* FindFieldAt(int position) const;

  std::shared_ptr<const TableData> table_;
  std::shared_ptr<const std::vector<std::uint32_t>> rows_;
  std::size_t pos_ = 0;
};

}  // namespace orvell::app
