// The stop signals during `orvell-convert convert`: SIGINT (Ctrl+C) and
// SIGTERM. The first sets the import's stop request (ImportSettings::stop
// says what follows); a second SIGINT while it stops ends the process at
// once.
#pragma once

#include <atomic>

namespace orvell {

// Which signal asked to stop.
enum class StopSignal {
  None,       // none came (yet)
  Interrupt,  // SIGINT
  Terminate,  // SIGTERM
};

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
  // The first signal caught; None while none came.
  StopSignal signal() const;
  // Sets stop() without a signal (a log line that could not be written);
  // signal() stays as it is.
  void RequestStop();
};

}  // namespace orvell
