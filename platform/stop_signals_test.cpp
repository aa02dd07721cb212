/*
 * Raises real signals at the test process to check what StopOnSignals records and what it leaves
 * behind. The first test installs counting handlers, lets a scoped object take the signals over,
 * and expects the counter to move only once the object is gone. A second SIGINT ends the process,
 * so that case runs in a death test's child.
 */
#include "platform/stop_signals.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace orvell {
namespace {

TEST(StopOnSignals, TheFirstSignalAsksToStopAndThePreviousHandlersComeBack) {
  // Static, because a lambda without captures, which a plain handler pointer needs, can only
  // change variables of static storage.
  static std::atomic<int> before_calls{0};
  struct sigaction counting {
  }, saved_int{}, saved_term{};
  counting.sa_handler = [](int) { ++before_calls; };
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &counting, &saved_int), 0);
  ASSERT_EQ(::sigaction(SIGTERM, &counting, &saved_term), 0);
  struct Case {
    int sig;
    StopSignal seen;
  };
  for (const Case& c :
       {Case{SIGINT, StopSignal::Interrupt}, Case{SIGTERM, StopSignal::Terminate}}) {
    {
      StopOnSignals signals;
      EXPECT_FALSE(signals.stop().load());
      EXPECT_EQ(signals.signal(), StopSignal::None);
      ::raise(c.sig);
      EXPECT_TRUE(signals.stop().load()) << c.sig;
      EXPECT_EQ(signals.signal(), c.seen);
      ::raise(SIGTERM);  // a later SIGTERM changes nothing
      EXPECT_EQ(signals.signal(), c.seen);
    }
    EXPECT_EQ(before_calls.load(), 0);
    ::raise(c.sig);  // the handler found before is back
    // The exchange also sets the counter back to 0 for the next case.
    EXPECT_EQ(before_calls.exchange(0), 1) << c.sig;
  }
  ::sigaction(SIGINT, &saved_int, nullptr);
  ::sigaction(SIGTERM, &saved_term, nullptr);
}

// A stop asked for without a signal names none.
TEST(StopOnSignals, RequestStopNamesNoSignal) {
  StopOnSignals signals;
  signals.RequestStop();
  EXPECT_TRUE(signals.stop().load());
  EXPECT_EQ(signals.signal(), StopSignal::None);
}

TEST(StopOnSignalsDeathTest, ASecondInterruptWhileStoppingEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit codes 3 and 4 both fail KilledBySignal and tell which step went wrong.
  EXPECT_EXIT(
      {
        StopOnSignals signals;
        ::raise(SIGINT);
        if (!signals.stop().load()) std::_Exit(3);
        ::raise(SIGINT);
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace orvell
