/*
 * Builds small data file images as byte strings, runs them through the merge functions and
 * compares the results. A table drives the three-way merge, a second test pins down which
 * differences count once update times are ignored, and the last one feeds cut-off, empty and
 * malformed images.
 */
#include "datafile/data_file_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile/data_file_test_util.h"

namespace orvell::datafile {
namespace {

using namespace orvell::datafile::testing;

std::string Image(const std::vector<EntrySpec>& entries) {
  const Bytes bytes = FileOf(entries);
  return std::string(bytes.begin(), bytes.end());
}

// Each case: the file when the import read it, what the import made of it,
// what the file became meanwhile, and the merge.
struct MergeCase {
  const char* name;
  // The optional third argument of Str is the update time, so an entry written with another one
  // counts as changed even when its value is equal.
  std::vector<EntrySpec> base, ours, theirs, merged;
};

TEST(MergeDataFileChanges, KeepsBothWritersChanges) {
  // In the first case only ours changed chapter_0, so it replaces their entry in place; note_1
  // stays and info goes behind it. In the third, b is in base but gone from theirs, which counts
  // as their change, so our rewritten b is not appended.
  const MergeCase cases[] = {
      {"appended by them, rewritten by us",
       {Str(u"version", u"2"), Str(u"chapter_0", u"a")},
       {Str(u"version", u"2"), Str(u"chapter_0", u"A", 2), Str(u"info", u"i", 2)},
       {Str(u"version", u"2"), Str(u"chapter_0", u"a"), Str(u"note_1", u"n", 3)},
       {Str(u"version", u"2"), Str(u"chapter_0", u"A", 2), Str(u"note_1", u"n", 3),
        Str(u"info", u"i", 2)}},
      {"a key both wrote: theirs stays (appended again, letter case aside)",
       {Str(u"read_0", u"1")},
       {Str(u"read_0", u"5", 2)},
       {Str(u"read_0", u"1"), Str(u"READ_0", u"9", 3)},
       {Str(u"read_0", u"1"), Str(u"READ_0", u"9", 3)}},
      {"keys they removed stay removed, also one we wrote",
       {Str(u"a", u"1"), Str(u"b", u"1"), Str(u"c", u"1")},
       {Str(u"a", u"1"), Str(u"b", u"2", 2), Str(u"c", u"1")},
       {Str(u"c", u"1")},
       {Str(u"c", u"1")}},
      {"rewritten by them in place, new keys of ours appended",
       {Str(u"x", u"1"), Str(u"y", u"1")},
       {Str(u"x", u"1"), Str(u"y", u"2", 2), Str(u"z", u"3", 2)},
       {Str(u"x", u"7", 3), Str(u"y", u"1")},
       {Str(u"x", u"7", 3), Str(u"y", u"2", 2), Str(u"z", u"3", 2)}},
      {"no file when the import started",
       {},
       {Str(u"version", u"2"), Str(u"chapter_0", u"a", 2)},
       {Str(u"note", u"n", 3)},
       {Str(u"note", u"n", 3), Str(u"version", u"2"), Str(u"chapter_0", u"a", 2)}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty base stands for no file.
    const std::string base = c.base.empty() ? std::string() : Image(c.base);
    // Whole images are compared, so entry order, update times and the letter case of keys must
    // match too.
    EXPECT_EQ(MergeDataFileChanges(base, Image(c.ours), Image(c.theirs)), Image(c.merged));
  }
}

TEST(SameButForUpdateTimes, OnlyTheUpdateTimesMayDiffer) {
  const std::string old = Image({Str(u"version", u"2"), Str(u"count", u"6"), Str(u"id", u"a")});
  EXPECT_TRUE(SameButForUpdateTimes(
      old, Image({Str(u"version", u"2", 5), Str(u"count", u"6", 6), Str(u"id", u"a", 7)})));
  EXPECT_TRUE(SameButForUpdateTimes("", ""));
  // The first three keep the total size equal, so the entry-by-entry comparison has to find the
  // difference; the last already fails on size.
  const std::vector<std::vector<EntrySpec>> others = {
      {Str(u"version", u"2"), Str(u"count", u"7"), Str(u"id", u"a")},  // a value
      {Str(u"version", u"2"), Str(u"COUNT", u"6"), Str(u"id", u"a")},  // a key
      {Str(u"version", u"2"), Str(u"id", u"a"), Str(u"count", u"6")},  // the order
      {Str(u"version", u"2"), Str(u"count", u"6")},                    // an entry fewer
  };
  for (const auto& other : others) EXPECT_FALSE(SameButForUpdateTimes(old, Image(other)));
  EXPECT_FALSE(SameButForUpdateTimes(old, ""));
}

TEST(MergeDataFileChanges, FragmentsAndBrokenFiles) {
  const std::string base = Image({Str(u"a", u"1")});
  const std::string ours = Image({Str(u"a", u"2", 2)});
  // Another writer in the middle of an append: the cut entry is left out.
  std::string appending = Image({Str(u"a", u"1"), Str(u"b", u"x", 3)});
  // Entry b takes 88 + 4 bytes; cutting 3 leaves its header whole and one data byte. The header
  // itself is valid, so the strict scan stops there instead of raising.
  appending.resize(appending.size() - 3);
  EXPECT_EQ(MergeDataFileChanges(base, ours, appending), ours);
  EXPECT_EQ(WholeEntriesLength(appending, 8), 88u + 4u);
  EXPECT_EQ(WholeEntriesLength(Image({Str(u"a", u"1"), Str(u"b", u"x")}), 8), 2u * (88 + 4));

  EXPECT_EQ(MergeDataFileChanges(base, ours, ""), ours);
  EXPECT_THROW(MergeDataFileChanges(base, ours, "not a data file"), DataFileError);
  // Raising needs a wrong Id or a negative Size in the second header; data merely running past the
  // end would be dropped as a fragment.
  const Bytes broken = FileOf({Str(u"a", u"1"), EntrySpec(u"b", Utf16Data(u"x"), 7)});
  EXPECT_THROW(MergeDataFileChanges(base, ours, std::string(broken.begin(), broken.end())),
               BrokenEntryError);
}

}  // namespace
}  // namespace orvell::datafile
