#include "text/save_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace orvell::text {
namespace {

using namespace std::chrono_literals;

// What another thread does, started now; it has not got through while
// `Waits` holds, and gets through once what blocked it is released.
std::future<void> OnAnotherThread(std::function<void()> work) {
  return std::async(std::launch::async, std::move(work));
}
// Long enough for a thread that is not blocked to get through.
bool Waits(const std::future<void>& f) { return f.wait_for(100ms) == std::future_status::timeout; }
// A bound against a test that would hang, not a measure of speed.
bool GetsThrough(const std::future<void>& f) {
  return f.wait_for(30s) == std::future_status::ready;
}

TEST(SaveLock, HoldsOfDifferentFilesDoNotWaitForEachOther) {
  SaveLock lock;
  FileSaveHold a(lock, "/t/a.txt");
  auto other = OnAnotherThread([&] { FileSaveHold b(lock, "/t/b.txt"); });
  EXPECT_TRUE(GetsThrough(other));
}

TEST(SaveLock, HoldsOfOneFileWaitForEachOther) {
  SaveLock lock;
  std::future<void> other;
  {
    FileSaveHold a(lock, "/t/a.txt");
    {
      // The holder's thread may hold it again.
      FileSaveHold again(lock, "/t/a.txt");
      other = OnAnotherThread([&] { FileSaveHold a2(lock, "/t/a.txt"); });
    }
    EXPECT_TRUE(Waits(other));  // one of two holds released
  }
  EXPECT_TRUE(GetsThrough(other));
}

TEST(SaveLock, IdleOnceEveryHoldIsGone) {
  SaveLock lock;
  EXPECT_TRUE(lock.Idle());
  {
    FileSaveHold a(lock, "/t/a.txt");
    { FileSaveHold again(lock, "/t/a.txt"); }
    EXPECT_FALSE(lock.Idle());  // one of two holds released
  }
  EXPECT_TRUE(lock.Idle());
}

// A file let go frees its place for the next one: a later file is held by
// itself, never taken for the file held there before, and the file still
// held beside it keeps others waiting.
TEST(SaveLock, PlacesOfFilesLetGoServeTheNext) {
  SaveLock lock;
  std::future<void> other;
  {
    FileSaveHold b(lock, "/t/b.txt");
    { FileSaveHold a(lock, "/t/a.txt"); }
    EXPECT_TRUE(GetsThrough(OnAnotherThread([&] { FileSaveHold a(lock, "/t/a.txt"); })));
    FileSaveHold c(lock, "/t/c.txt");  // where a was
    other = OnAnotherThread([&] { FileSaveHold c2(lock, "/t/c.txt"); });
    EXPECT_TRUE(Waits(other));
  }
  EXPECT_TRUE(GetsThrough(other));
  EXPECT_TRUE(lock.Idle());
}

}  // namespace
}  // namespace orvell::text
