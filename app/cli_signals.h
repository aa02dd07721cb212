// SIGINT and SIGTERM during `orvell-convert convert`: the first sets the
// import's stop request (ImportSettings::stop says what follows); a second
// SIGINT while it stops ends the process at once.
#pragma once

#include <signal.h>

#include <atomic>

namespace orvell::app {

// While an object lives, SIGINT and SIGTERM are caught: the handler only
// sets stop() and records the first signal, except that a SIGINT arriving
// when stop() is already set restores the default disposition and raises
// SIGINT again, which ends the process. Interrupted system calls restart
// (SA_RESTART), so file reads and writes of the import are not disturbed.
// The destructor puts back the dispositions it found.
//
// The handler works on process-wide flags: only one object may live at a
// time. The flags are lock-free atomics, safe to read from any thread.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  // Set by the first SIGINT or SIGTERM; hand it to ImportSettings::stop.
  const std::atomic<bool>& stop() const;
  // The first signal caught (SIGINT or SIGTERM), 0 while none came.
  int signal() const;
  // Sets stop() without a signal (a log line that could not be written);
  // signal() stays as it is.
  void RequestStop();

 private:
  struct sigaction previous_int_;
  struct sigaction previous_term_;
};

}  // namespace orvell::app
