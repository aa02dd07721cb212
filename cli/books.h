// Which books `convert` converts: the NovelIDs of --book and --books-from,
// matched against the source's listing.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "import/import_run.h"

namespace orvell::app {

// The NovelIDs of `in`, one a line, in order: spaces and tabs around an id
// and a CR before the line's end are dropped; blank lines and lines whose
// first non-blank character is '#' are skipped. UTF-8.
std::vector<std::u16string> ReadBookIds(std::istream& in);

// Checks the entries of `listing` whose NovelID is one of `ids`, unchecks
// the others, and appends a checked entry (named by its id) for each id no
// listed book has, in the order of `ids`: the import reports it as not
// found. An id given twice counts once.
void ChooseBooks(std::vector<BookEntry>& listing, const std::vector<std::u16string>& ids);

}  // namespace orvell::app
