/*
 * Checks file name cleaning and mask matching on tables of strings, and the folder listings on
 * real entries in a scratch folder. Each disk test first creates its files, folders, links or
 * FIFOs, then lists them by mask and kind. Enumeration order is unspecified, so results with
 * several names are compared as sets or maps, or against both orders.
 */
#include "extract/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "base/test_scratch_dir.h"
#include "base/unicode.h"

namespace fs = std::filesystem;

namespace orvell::extract {
namespace {

// Some rows depend on the order of the steps: "abc ?" would lose its blank if trimming came after
// the removal, and the title ending in a dot and an ideographic space would keep its dot if dots
// were dropped first.
TEST(SafeFileName, Table) {
  struct Case {
    std::u16string title;
    std::u16string name;
  } cases[] = {
      {u"第一章 开始", u"第一章 开始"},
      {u"  \t第一章\r\n", u"第一章"},
      {u"abc ?", u"abc "},  // the blank exposed by removal stays
      {u"a\\b/c:d*e?f\"g|h<i>j", u"abcdefghij"},
      {u"v1.2.txt...", u"v1.2.txt"},  // inner dots stay, trailing go
      {u"结局.\u3000", u"结局"},      // ideographic space, then the dot
      {u"\u3000?*...", u""},
      {u"", u""},
      {u"a\u3000b\tc", u"abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.title), c.name) << ToUtf8(c.title);
}

// "abcabd" against "*abd" needs the backtracking: the first try fails at "c" against "d", then the
// star takes one more character at a time until "abd" matches from index 3.
TEST(MatchesMask, Wildcards) {
  struct Case {
    const char16_t* name;
    const char16_t* mask;
    bool match;
  } cases[] = {
      {u"a.jpg", u"*.jpg", true}, {u"A.JPG", u"*.jpg", true},     {u"a.jpgx", u"*.jpg", false},
      {u"jpg", u"*.jpg", false},  {u".jpg", u"*.jpg", true},      {u"ab.c", u"a?.c", true},
      {u"a.c", u"a?.c", false},   {u"x.tar.gz", u"*.*.gz", true}, {u"anything", u"*", true},
      {u"Ä.TXT", u"ä.txt", true}, {u"abcabd", u"*abd", true},     {u"abc", u"abc*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << ToUtf8(c.name) << " " << ToUtf8(c.mask);
}

class FileHelpersOnDisk : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the file is complete before any
  // listing. The parent folder must exist already: the stream creates none, and a failed open goes
  // unreported here.
  void Touch(const fs::path& p) { std::ofstream(root_ / p) << "x"; }
  std::u16string Root() const { return TextFromPath(root_); }
  static std::set<std::u16string> Names(const std::u16string& list) {
    std::set<std::u16string> names;
    // Without this an empty list would give a set holding one empty name.
    if (list.empty()) return names;
    size_t start = 0;
    for (;;) {
      size_t bar = list.find(u"||", start);
      // For the last name `bar` is npos, and substr cuts the oversized count at the end of the
      // list.
      names.insert(list.substr(start, bar - start));
      if (bar == std::u16string::npos) break;
      start = bar + 2;
    }
    return names;
  }
  ScratchDir scratch_{"orvell_extract"};
  // Bound to the path of `scratch_`, which must stay declared above it because members are
  // initialized in order of declaration.
  const fs::path& root_ = scratch_.path();
};

TEST_F(FileHelpersOnDisk, ListFilesByMaskIgnoringCase) {
  Touch("a.jpg");
  Touch("B.JPG");
  Touch("c.png");
  Touch(".hidden.jpg");
  // Its name matches "*.jpg", so only the kind check keeps it out of the file listing.
  fs::create_directory(root_ / "folder.jpg");
  fs::create_directory(root_ / "sub");

  EXPECT_EQ(Names(ListFiles(Root(), false, u"*.jpg")),
            (std::set<std::u16string>{u"a.jpg", u"B.JPG"}));
  EXPECT_EQ(Names(ListFiles(Root() + u"/", false, u"*.JPG")),
            (std::set<std::u16string>{u"a.jpg", u"B.JPG"}));
  EXPECT_EQ(Names(ListFiles(Root(), true, u"*")),
            (std::set<std::u16string>{u"folder.jpg", u"sub"}));
  EXPECT_EQ(ListFiles(Root(), false, u"*.gif"), u"");
  EXPECT_EQ(ListFiles(Root() + u"/missing", false, u"*"), u"");
  EXPECT_EQ(ListFiles(u"", false, u"*"), u"");
}

TEST_F(FileHelpersOnDisk, ListFilesTakesTheFolderAsNamed) {
  // "src\lib" is one folder; a decoy sits where "\" as a separator leads.
  fs::create_directories(root_ / "src\\lib");
  fs::create_directories(root_ / "src/lib");
  Touch("src\\lib/real.jpg");
  Touch("src/lib/decoy.jpg");
  // On POSIX systems "\" is an ordinary character in a name, so only real.jpg is found.
  EXPECT_EQ(ListFiles(Root() + u"/src\\lib", false, u"*.jpg"), u"real.jpg");
  EXPECT_EQ(ListFiles(Root() + u"/src\\lib/", true, u"*"), u"");
}

TEST_F(FileHelpersOnDisk, ListFilesListsOnlyRegularFilesAsFiles) {
  Touch("a.jpg");
  ASSERT_EQ(::mkfifo((root_ / "fifo.jpg").c_str(), 0666), 0);
  // Links count as what they lead to: link.jpg is listed, while the link to the FIFO and the
  // dangling one are left out.
  fs::create_symlink("a.jpg", root_ / "link.jpg");
  fs::create_symlink("fifo.jpg", root_ / "fifo-link.jpg");
  fs::create_symlink("missing.jpg", root_ / "dangling.jpg");
  EXPECT_EQ(Names(ListFiles(Root(), false, u"*.jpg")),
            (std::set<std::u16string>{u"a.jpg", u"link.jpg"}));
  EXPECT_EQ(ListFiles(Root(), true, u"*"), u"");
}

TEST_F(FileHelpersOnDisk, ListFilesEachVisitsWhatListFilesListsAndTellsTheLinks) {
  Touch("a.jpg");
  Touch("b.png");
  fs::create_directory(root_ / "folder");
  ASSERT_EQ(::mkfifo((root_ / "fifo.jpg").c_str(), 0666), 0);
  fs::create_symlink("a.jpg", root_ / "link.jpg");
  fs::create_symlink("folder", root_ / "folder-link");
  fs::create_symlink("missing.jpg", root_ / "dangling.jpg");
  const struct {
    const char* name;
    bool folders;
    std::u16string mask;
    std::map<std::u16string, bool> visited;  // name -> link
  } cases[] = {
      {"files", false, u"*", {{u"a.jpg", false}, {u"b.png", false}, {u"link.jpg", true}}},
      {"files by mask", false, u"*.JPG", {{u"a.jpg", false}, {u"link.jpg", true}}},
      {"folders", true, u"*", {{u"folder", false}, {u"folder-link", true}}},
  };
  for (const auto& c : cases) {
    std::map<std::u16string, bool> visited;
    ListFilesEach(Root(), c.folders, c.mask, [&](const ListedFile& entry) {
      // emplace reports false for a name already present, so an entry visited twice fails here.
      EXPECT_TRUE(visited.emplace(entry.name, entry.link).second) << ToUtf8(entry.name);
    });
    EXPECT_EQ(visited, c.visited) << c.name;
    std::set<std::u16string> names;
    for (const auto& [name, link] : visited) names.insert(name);
    EXPECT_EQ(Names(ListFiles(Root(), c.folders, c.mask)), names) << c.name;
  }
  int calls = 0;
  // The iterator cannot open a regular file as a folder and sets its error code, so the loop never
  // starts.
  ListFilesEach(Root() + u"/a.jpg", false, u"*", [&](const ListedFile&) { ++calls; });
  ListFilesEach(Root() + u"/missing", false, u"*", [&](const ListedFile&) { ++calls; });
  EXPECT_EQ(calls, 0);  // a file or a missing name is no folder to list
}

TEST_F(FileHelpersOnDisk, ListFilesJoinsWithBars) {
  Touch("one.txt");
  Touch("two.txt");
  const std::u16string list = ListFiles(Root(), false, u"*.txt");
  // Comparing the raw string also shows that no separator stands at either end.
  EXPECT_TRUE(list == u"one.txt||two.txt" || list == u"two.txt||one.txt") << ToUtf8(list);
}

}  // namespace
}  // namespace orvell::extract
