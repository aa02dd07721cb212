/*
 * Two scratch folders made with one prefix must be different, empty folders, and both must be gone
 * once their objects are.
 */
#include "base/test_scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvell {
namespace {

namespace fs = std::filesystem;

TEST(ScratchDir, EmptyApartAndGoneAfterwards) {
  fs::path first_path, second_path;
  {
    ScratchDir first("orvell-scratch");
    ScratchDir second("orvell-scratch");
    // Copied out, since the objects end with the block and the last checks still need the paths.
    first_path = first.path();
    second_path = second.path();
    EXPECT_NE(first_path, second_path);
    EXPECT_TRUE(fs::is_directory(first_path));
    EXPECT_TRUE(fs::is_empty(first_path));
    EXPECT_EQ(first / "a.txt", first_path / "a.txt");

    // A locked sub-folder with a file in it must not keep the tree alive.
    fs::create_directories(first / "locked");
    std::ofstream(first / "locked" / "file") << "x";
    // Without write permission here an ordinary user can't unlink the file until the destructor
    // adds it back.
    fs::permissions(first / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_FALSE(fs::exists(second_path));
}

}  // namespace
}  // namespace orvell
