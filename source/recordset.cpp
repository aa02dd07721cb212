/*
 * Reads typed values from an in-memory table through a cursor that steps over a list of row
 * numbers, so a query's selection and order live in that list and the table stays untouched. Reads
 * by name first resolve the column to a position, then index the row that the list gives for the
 * cursor. The throwing reads and the Try reads share the same conversions and differ in how they
 * report failure. A recordset without a row list counts as at its end, which covers a
 * default-constructed or closed one.
 */
#include "source/recordset.h"

#include <utility>

#include "base/ascii.h"
#include "base/unicode.h"

namespace orvell::app {
namespace {

std::string Quoted(std::u16string_view text) { return "'" + ToUtf8(text) + "'"; }

// A value as a real number: numbers and date-times as they are, a text that
// holds a decimal number as that number; empty for anything else.
std::optional<double> RealOf(const FieldValue& v) {
  switch (v.kind) {
    case FieldValue::Kind::Integer:
    case FieldValue::Kind::Boolean:
      // A true boolean is stored as -1, so it reads as -1.0, not 1.0.
      return static_cast<double>(v.integer);
    case FieldValue::Kind::Real:
    case FieldValue::Kind::DateTime:
      return v.real;
    case FieldValue::Kind::Text: {
      double d = 0;
      if (TextNumber(v.text, d)) return d;
      break;
    }
    case FieldValue::Kind::Null:
    case FieldValue::Kind::Binary:
      break;
  }
  return std::nullopt;
}

}  // namespace

// When several names differ only in ASCII case, the first in table order wins.
int TableData::ColumnIndex(std::u16string_view column) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (EqualsIgnoringAsciiCase(columns[i], column)) return static_cast<int>(i);
  }
  return -1;
}

// The reads use the numbers in `rows` unchecked, so each must be below the table's RowCount(), and
// non-null `rows` need a non-null `table`.
Recordset::Recordset(std::shared_ptr<const TableData> table,
                     std::shared_ptr<const std::vector<std::uint32_t>> rows)
    : table_(std::move(table)), rows_(std::move(rows)) {}

bool Recordset::AtEnd() const { return !rows_ || pos_ >= rows_->size(); }

void Recordset::Next() {
  if (!AtEnd()) ++pos_;
}

std::size_t Recordset::RecordCount() const { return rows_ ? rows_->size() : 0; }

// Pointers and references from earlier reads survive this only while another owner keeps the table
// alive.
void Recordset::Close() {
  table_.reset();
  rows_.reset();
  pos_ = 0;
}

const FieldValue* Recordset::FindField(std::u16string_view column) const {
  if (AtEnd()) return nullptr;
  return FindFieldAt(table_->ColumnIndex(column));
}

const FieldValue* Recordset::FindFieldAt(int position) const {
  if (AtEnd() || position < 0 || static_cast<std::size_t>(position) >= table_->columns.size()) {
    return nullptr;
  }
  // With rows_ {4, 2}, pos_ 1 and three columns, position 1 is row 2's second value: values[2 * 3
  // + 1], or values[7].
  return &table_->Row((*rows_)[pos_])[position];
}

const FieldValue& Recordset::Field(std::u16string_view column) const {
  // Tested here so that a null from FindField can only mean an absent column.
  if (AtEnd()) throw DatabaseError("No current record.");
  const FieldValue* value = FindField(column);
  if (value == nullptr) {
    throw DatabaseError("Column " + Quoted(column) + " not found in table " + Quoted(table_->name) +
                        ".");
  }
  return *value;
}

std::u16string Recordset::FieldText(std::u16string_view column) const {
  const FieldValue& v = Field(column);
  std::u16string text;
  if (v.kind == FieldValue::Kind::Null)
    throw DatabaseError("Column " + Quoted(column) + " is NULL.");
  if (!ValueText(v, text)) {
    throw DatabaseError("Column " + Quoted(column) + " holds a value that cannot be read as text.");
  }
  return text;
}

const FieldValue& Recordset::FieldByPosition(std::size_t position) const {
  if (AtEnd()) throw DatabaseError("No current record.");
  if (position >= table_->columns.size()) {
    throw DatabaseError("Table " + Quoted(table_->name) + " has no column at position " +
                        std::to_string(position) + ".");
  }
  return table_->Row((*rows_)[pos_])[position];
}

double Recordset::FieldReal(std::u16string_view column) const {
  const FieldValue& v = Field(column);
  if (v.kind == FieldValue::Kind::Null) {
    throw DatabaseError("Column " + Quoted(column) + " is NULL.");
  }
  if (const std::optional<double> d = RealOf(v)) return *d;
  throw DatabaseError("Column " + Quoted(column) + " holds a value that is not a number.");
}

std::optional<std::u16string> Recordset::TryFieldText(std::u16string_view column) const {
  std::u16string scratch;
  const std::u16string* text = TryTextByPosition(ColumnPosition(column), scratch);
  if (text == nullptr) return std::nullopt;
  // Copied because `text` may point into the local `scratch`.
  return *text;
}

// A stored NULL comes back as a value of kind Null, not as an empty optional.
std::optional<FieldValue> Recordset::TryFieldByPosition(std::size_t position) const {
  if (AtEnd() || position >= table_->columns.size()) return std::nullopt;
  return table_->Row((*rows_)[pos_])[position];
}

std::optional<double> Recordset::TryFieldReal(std::u16string_view column) const {
  return TryRealByPosition(ColumnPosition(column));
}

// Needs no current record, so columns can be looked up before the walk, even on an empty result.
int Recordset::ColumnPosition(std::u16string_view column) const {
  return table_ ? table_->ColumnIndex(column) : -1;
}

const std::u16string* Recordset::TryTextByPosition(int position, std::u16string& scratch) const {
  const FieldValue* v = FindFieldAt(position);
  return v == nullptr ? nullptr : ValueTextView(*v, scratch);
}

std::optional<double> Recordset::TryRealByPosition(int position) const {
  const FieldValue* v = FindFieldAt(position);
  if (v == nullptr) return std::nullopt;
  return RealOf(*v);
}

}  // namespace orvell::app
