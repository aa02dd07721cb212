// Merging what two writers did to one data file (layout in
// data_file_format.h), on whole file images in memory.
//
// The import builds a book's catalog from the book.json it read when the
// book started (the base) and replaces the file when the book ends. The
// target reader may have written to the same file meanwhile: appended
// entries (the format lets several writers append; of two entries with one
// key the last counts), rewritten or removed some. The functions here take
// those changes over into the import's copy instead of losing them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvell::datafile {

// The number of bytes, from `from`, that hold whole entries of `image`: the
// scan stops before a fragment (an entry header or data cut off by the end,
// as while another writer is still appending) or anything that is not an
// entry header. `from` must lie on an entry boundary.
std::size_t WholeEntriesLength(std::string_view image, std::size_t from);

// True when two file images hold the same entries, byte for byte, but for
// the entries' update times: rewriting entries with their own values gives
// such an image, and nothing need be written.
bool SameButForUpdateTimes(std::string_view a, std::string_view b);

// The file image that keeps both writers' changes. `ours` was built from
// `base`; `theirs` is the file as it is now, changed by someone else since
// `base` was read. For each key (letter case of A-Z ignored; the last entry
// of a key is its value):
//  - changed (written or removed) in `theirs` since `base`: theirs stays,
//    whatever ours did with it;
//  - otherwise changed in `ours`: ours replaces theirs' entry in place, or
//    is appended (in ours' order) when theirs has none.
// An entry counts as changed when any of its bytes differ (data, update
// time, the key field). Entries that neither side changed stay as theirs
// has them, in theirs' order. An empty `base` stands for no file (no
// entries); an empty `theirs` (the file is gone) gives `ours`.
// Raises DataFileError ("Error DataFile Format") when `theirs` is not a
// data file and BrokenEntryError ("Invalid file format.") when one of its
// entry headers is broken; a fragment at its end is dropped.
std::string MergeDataFileChanges(std::string_view base, std::string_view ours,
                                 std::string_view theirs);

}  // namespace orvell::datafile
