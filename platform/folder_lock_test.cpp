#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "base/test_files.h"
#include "base/test_scratch_dir.h"

namespace orvell {
namespace {

// One holder at a time, also within one process; the lock goes with its
// holder, and a folder that cannot be opened says why.
TEST(FolderLock, OneHolderAtATime) {
  ScratchDir dir;
  std::optional<FolderLock> first(std::in_place);
  EXPECT_EQ(first->Take(dir.path()), FolderLock::Result::Held);
  FolderLock second;
  EXPECT_EQ(second.Take(dir.path()), FolderLock::Result::Busy);
  // Taking it again from the holder is refused too, and keeps what it holds.
  EXPECT_EQ(first->Take(dir.path()), FolderLock::Result::Busy);
  EXPECT_EQ(second.Take(dir.path()), FolderLock::Result::Busy);
  first.reset();
  EXPECT_EQ(second.Take(dir.path()), FolderLock::Result::Held);

  FolderLock other;
  EXPECT_EQ(other.Take(dir / "missing"), FolderLock::Result::CannotOpen);
  EXPECT_EQ(other.error(), ENOENT);
  test_files::WriteBytes(dir / "file", "x");
  EXPECT_EQ(other.Take(dir / "file"), FolderLock::Result::CannotOpen);
  EXPECT_EQ(other.error(), ENOTDIR);
}

}  // namespace
}  // namespace orvell
