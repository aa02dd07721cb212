// Reading catalog records back into RecordFields (library
// orvell_catalog_records, which adds the JSON reader to the catalog).
//
// A record is flattened: every member of a JSON object (every element of a
// JSON array, under its position in decimal) becomes one field holding
// the text of its value. Nested lists and objects are not descended into;
// they read "{LISTOBJ}" and "{OBJECT}".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "datafile/catalog_file.h"
#include "hash/hash_table.h"

namespace orvell::datafile {

// A new flat RecordFields from JSON object or array text; raises json::JsonError.
std::unique_ptr<hash::RecordFields> FieldsFromJson(std::u16string_view str);

// The record under key in `file` (fallback when absent) as a new RecordFields; for
// "info" with the fields time, readtime, isover and rankstar added.
std::unique_ptr<hash::RecordFields> ReadRecord(BookCatalog& file, std::u16string_view key,
                                               const std::u16string& fallback);

}  // namespace orvell::datafile
