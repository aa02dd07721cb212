/*
 * The stop request and the first signal live in two file-level atomics, written by the handler and
 * read through StopOnSignals. The constructor resets them before it installs the handler for both
 * signals; the destructor reinstates the dispositions saved then. A caller that polls stop() also
 * sees requests made through RequestStop, which leaves signal() at 0.
 */
#include "app/cli_signals.h"

#include <cerrno>

namespace orvell::app {
namespace {

std::atomic<bool> stop_requested{false};
std::atomic<int> first_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the flags are set from a signal handler");

// Only async-signal-safe calls: atomics, sigaction, raise.
extern "C" void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGINT && stop_requested.load()) {
    // The user insists: the default disposition ends the process as soon as
    // this handler returns and SIGINT is unblocked again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGINT, &fallback, nullptr);
    ::raise(SIGINT);
  } else {
    int none = 0;
    // The exchange succeeds only while the value is 0, so SIGTERM after SIGINT leaves SIGINT
    // recorded. It precedes the stop flag so that whoever sees the handler's stop also finds the
    // signal.
    first_signal.compare_exchange_strong(none, signal_number);
    stop_requested.store(true);
  }
  errno = saved_errno;
}

}  // namespace

StopOnSignals::StopOnSignals() {
  stop_requested.store(false);
  first_signal.store(0);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previous_int_);
  ::sigaction(SIGTERM, &action, &previous_term_);
}

StopOnSignals::~StopOnSignals() {
  ::sigaction(SIGINT, &previous_int_, nullptr);
  ::sigaction(SIGTERM, &previous_term_, nullptr);
}

const std::atomic<bool>& StopOnSignals::stop() const { return stop_requested; }

int StopOnSignals::signal() const { return first_signal.load(); }

void StopOnSignals::RequestStop() { stop_requested.store(true); }

}  // namespace orvell::app
