#include "platform/stop_signals.h"

#include <signal.h>

#include <cerrno>

namespace orvell {
namespace {

std::atomic<bool> stop_requested{false};
std::atomic<int> first_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the flags are set from a signal handler");

// The dispositions the living StopOnSignals found (there is one at most).
struct sigaction previous_int;
struct sigaction previous_term;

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
  ::sigaction(SIGINT, &action, &previous_int);
  ::sigaction(SIGTERM, &action, &previous_term);
}

StopOnSignals::~StopOnSignals() {
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
}

const std::atomic<bool>& StopOnSignals::stop() const { return stop_requested; }

StopSignal StopOnSignals::signal() const {
  switch (first_signal.load()) {
    case SIGINT:
      return StopSignal::Interrupt;
    case SIGTERM:
      return StopSignal::Terminate;
    default:
      return StopSignal::None;
  }
}

void StopOnSignals::RequestStop() { stop_requested.store(true); }

}  // namespace orvell
