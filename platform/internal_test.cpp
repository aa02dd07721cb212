/*
 * Drives RetryOnInterrupt with a lambda that fails with EINTR a set number of times, then gives a
 * fixed result and errno, and checks what comes back and how often it was called.
 */
#include "platform/internal.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvell::platform_internal {
namespace {

TEST(RetryOnInterrupt, CallsAgainOnlyAfterAnInterruption) {
  struct Case {
    const char* name;
    int interruptions;  // EINTR failures before the last call
    int last_result;
    int last_errno;
    int calls;  // expected
  };
  const Case cases[] = {
      {"done at once", 0, 7, 0, 1},
      {"interrupted twice, then done", 2, 7, 0, 3},
      {"another error is returned at once", 0, -1, EIO, 1},
      {"interrupted, then another error", 1, -1, ENOSPC, 2},
  };
  for (const Case& c : cases) {
    int calls = 0;
    const int result = RetryOnInterrupt([&] {
      // With two interruptions, the first two calls fail and the third returns 7, so calls ends at
      // 3.
      if (calls++ < c.interruptions) {
        errno = EINTR;
        return -1;
      }
      errno = c.last_errno;
      return c.last_result;
    });
    EXPECT_EQ(result, c.last_result) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    // After a success errno carries no meaning.
    if (result == -1) {
      EXPECT_EQ(errno, c.last_errno) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvell::platform_internal
