/*
 * Turns the NovelIDs a user names into the set of books to convert. ReadBookIds keeps order and
 * repeats, and ChooseBooks settles both against the listing with set lookups.
 */
#include "cli/books.h"

#include <set>

#include "base/unicode.h"

namespace orvell::app {

std::vector<std::u16string> ReadBookIds(std::istream& in) {
  std::vector<std::u16string> ids;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::size_t last = line.find_last_not_of(" \t\r");
    ids.push_back(FromUtf8(std::string_view(line).substr(first, last + 1 - first)));
  }
  return ids;
}

void ChooseBooks(std::vector<BookEntry>& listing, const std::vector<std::u16string>& ids) {
  std::set<std::u16string> wanted(ids.begin(), ids.end());
  std::set<std::u16string> listed;
  for (BookEntry& entry : listing) {
    entry.checked = wanted.contains(entry.id);
    listed.insert(entry.id);
  }
  for (const std::u16string& id : ids) {
    // insert yields true only for an id not seen before, so an unlisted id given twice is appended
    // once.
    if (listed.insert(id).second) listing.push_back(BookEntry{id, id, true});
  }
}

}  // namespace orvell::app
