// Collects what libmdb prints on the process's standard error.
//
// libmdb reports damage it meets ("warning: Invalid page buffer detected in
// mdb_crack_row.", "Unable to read table MSysObjects") with fprintf on
// stderr and has no switch to silence it or to route it elsewhere. A
// StderrCapture points file descriptor 2 at an unlinked temporary file while
// it lives, and puts the original back when it finishes; the caller keeps
// the text out of the tool's output and puts it into its error message when
// it explains a failure.
//
// File descriptor 2 belongs to the whole process: while a capture lives,
// everything any thread writes to standard error goes into it. Captures
// therefore hold one process-wide mutex, so that two connections reading on
// two threads never swap the descriptor under each other, and they must only
// wrap short stretches of libmdb calls (opening a file, reading one table).
// Output of other threads written during such a stretch is collected with
// libmdb's and dropped, unless they hold HoldStandardError while they write.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/stderr_redirect.h"

namespace orvell::app {

class StderrCapture {
 public:
  // Waits for any other capture to finish, then redirects. When the
  // redirection cannot be set up (no temporary file, fd 2 closed) nothing is
  // redirected and Finish returns "".
  StderrCapture();
  // Puts standard error back if Finish has not.
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Puts standard error back and returns what was written meanwhile (at most
  // the first kMaxBytes bytes). Later calls return "".
  std::string Finish();

  static constexpr std::size_t kMaxBytes = 64 * 1024;

 private:
  std::unique_lock<std::mutex> lock_;
  std::FILE* file_ = nullptr;
  StderrRedirect redirect_;
};

// For a thread that writes to standard error while other threads may read a
// database (the command line's progress bar during an import on several
// workers): waits until no capture is in progress and keeps captures from
// starting until the returned lock is released, so the text reaches the
// real standard error. Hold it only for the write itself.
std::unique_lock<std::mutex> HoldStandardError();

// The distinct lines of libmdb's diagnostics joined with "; " (at most
// `max_lines`, then ", ..."), or "" when there are none.
std::string DiagnosticSummary(const std::string& captured, std::size_t max_lines = 3);

}  // namespace orvell::app
