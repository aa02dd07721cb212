/*
 * Checks how database values and folder names become paths, and how a wrongly chosen source folder
 * is recognised. The tests without a fixture work on strings, taking just the working directory
 * from the system. The others use a fixture that builds a small source library with an upper-case
 * CHM folder and two symbolic links afresh for each test, then look names up in another case,
 * follow the links and compare the folder reported as meant.
 */
#include "source/source_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/test_scratch_dir.h"
#include "base/unicode.h"

namespace orvell::app {
namespace {

namespace fs = std::filesystem;

TEST(SourcePaths, SafeComponents) {
  struct Case {
    std::u16string value;
    bool safe;
  };
  // Only the exact value ".." climbs out of a folder, so "..." and "a..b" stay allowed. The value
  // with a NUL needs its length given, or the string would end at "a" and count as safe.
  const Case cases[] = {
      {u"1001", true},
      {u"O'Neil\"s-7", true},
      {u"", true},
      {u"...", true},
      {u"a..b", true},
      {u"..", false},
      {u"../x", false},
      {u"a/b", false},
      {u"/etc", false},
      {u"a\\b", false},
      {std::u16string(u"a\0b", 3), false},
      {u"C:\\x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafePathComponent(c.value), c.safe) << std::string(c.value.begin(), c.value.end());
  }
}

TEST(SourcePaths, AbsoluteFolderEndsInOneSeparatorAddedWhenMissing) {
  const std::u16string cwd = TextFromPath(fs::current_path());
  struct Case {
    const char* name;
    std::u16string folder;
    std::u16string expected;
  };
  const Case cases[] = {
      {"absolute", u"/srv/library", u"/srv/library/"},
      {"absolute with separator", u"/srv/library/", u"/srv/library/"},
      {"root", u"/", u"/"},
      {"relative", u"library", cwd + u"/library/"},
      {"relative with separator", u"library/", cwd + u"/library/"},
      {"dot segments kept as typed", u"/srv/./a/../b", u"/srv/./a/../b/"},
      {"empty", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AbsoluteFolder(c.folder), c.expected) << c.name;
  }
}

class SourcePathsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "src" / "CHM" / "1001");
    std::ofstream(root_ / "src" / "CHM" / "1001" / "Cover.JPG") << "x";
    std::ofstream(root_ / "src" / "CHM" / "1001" / "101.htm") << "x";
    std::ofstream(root_ / "outside.jpg") << "secret";
    // This link has an absolute target above src, while near.htm below has a relative one that
    // resolves within its own folder.
    fs::create_symlink(root_ / "outside.jpg", root_ / "src" / "CHM" / "1001" / "evil.jpg");
    fs::create_symlink("101.htm", root_ / "src" / "CHM" / "1001" / "near.htm");
  }
  ScratchDir scratch_{"orvell-paths"};
  // A reference into scratch_, so it must stay declared after it: members are initialised in
  // declaration order.
  const fs::path& root_ = scratch_.path();
};

TEST_F(SourcePathsOnDisk, FindsNamesIgnoringCase) {
  fs::path src = root_ / "src";
  // Each name is looked up in the folder found for the one before: "chm" gives CHM, and
  // "cover.jpg" is then sought in CHM/1001.
  EXPECT_EQ(FindPathIgnoringCase(src, {u"chm", u"1001", u"cover.jpg"}),
            src / "CHM" / "1001" / "Cover.JPG");
  EXPECT_EQ(FindPathIgnoringCase(src, {u"chm", u"1001", u"101.htm"}),
            src / "CHM" / "1001" / "101.htm");
  // Missing names keep their spelling.
  EXPECT_EQ(FindPathIgnoringCase(src, {u"chm", u"1002", u"list.htm"}),
            src / "CHM" / "1002" / "list.htm");
}

TEST_F(SourcePathsOnDisk, LinksLeavingTheFolderAreOutside) {
  // IsInsideFolder expects a resolved root; a scratch directory that is itself reached through a
  // link would otherwise make inside files look outside.
  fs::path src = fs::weakly_canonical(root_ / "src");
  fs::path book = src / "CHM" / "1001";
  EXPECT_TRUE(IsInsideFolder(src, book / "Cover.JPG"));
  EXPECT_TRUE(IsInsideFolder(src, book / "near.htm"));
  EXPECT_TRUE(IsInsideFolder(src, book / "missing.htm"));
  EXPECT_FALSE(IsInsideFolder(src, book / "evil.jpg"));
  // The three ".." steps lead from 1001 over CHM and src to the scratch root.
  EXPECT_FALSE(IsInsideFolder(src, book / ".." / ".." / ".." / "outside.jpg"));
  // CHMX begins with the letters of CHM but is a sibling, so comparing the paths as plain text
  // prefixes would be wrong.
  EXPECT_FALSE(IsInsideFolder(src / "CHM", src / "CHMX"));
}

// A source folder without pim.mdb names the library meant where one is
// plain to see: the parent of its chm/ folder, or the one library below it.
TEST_F(SourcePathsOnDisk, ASourceFolderWithoutItsDatabaseNamesTheOneMeant) {
  // The upper-case spelling makes the check find the database ignoring case.
  std::ofstream(root_ / "src" / "PIM.MDB") << "x";
  fs::create_directories(root_ / "two" / "a");
  fs::create_directories(root_ / "two" / "b");
  std::ofstream(root_ / "two" / "a" / "pim.mdb") << "x";
  std::ofstream(root_ / "two" / "b" / "pim.mdb") << "x";
  // The expected path is resolved because the check resolves links before it names a folder.
  const std::u16string src = TextFromPath(fs::weakly_canonical(root_ / "src")) + u"/";
  struct Case {
    fs::path folder;
    FolderMistake mistake;
    std::u16string meant;
  };
  const Case cases[] = {
      {root_ / "src", FolderMistake::None, u""},
      {root_ / "src" / "CHM", FolderMistake::SourceIsPageFolder, src},
      {root_, FolderMistake::SourceHoldsLibrary, src},
      {root_ / "two", FolderMistake::None, u""},  // two libraries: no hint
      {root_ / "src" / "CHM" / "1001", FolderMistake::None, u""},
  };
  for (const Case& c : cases) {
    const FolderCheck check = CheckSourceFolder(TextFromPath(c.folder) + u"/");
    EXPECT_EQ(check.mistake, c.mistake) << c.folder;
    EXPECT_EQ(check.meant, c.meant) << c.folder;
  }
  EXPECT_EQ(FolderMistakeText(CheckSourceFolder(TextFromPath(root_ / "src" / "CHM") + u"/"), u"X"),
            u"这是源书库的 chm 文件夹：X，请选择它的上一级文件夹：" + src);
}

TEST(SourcePaths, ShowValueEscapesControls) {
  // The length of 5 keeps the NUL and what follows it in the string.
  EXPECT_EQ(ShowValue(std::u16string(u"a\0b\n/", 5)), u"a\\0b\\x0A/");
}

}  // namespace
}  // namespace orvell::app
