// The process's standard error (file descriptor 2) pointed at another open
// file for a while, and put back.
//
// Standard error belongs to the whole process: while a redirect is on,
// whatever any thread writes to it goes into the file. The caller makes
// sure that only one redirect is on at a time (source/stderr_capture.h holds a
// process-wide mutex for that).
#pragma once

#include <cstdio>

namespace orvell {

class StderrRedirect {
 public:
  StderrRedirect() = default;
  // Puts standard error back if Restore has not.
  ~StderrRedirect();
  StderrRedirect(const StderrRedirect&) = delete;
  StderrRedirect& operator=(const StderrRedirect&) = delete;

  // Points standard error at the open `file`. False, with nothing changed,
  // when it cannot (standard error closed, no descriptor left).
  bool Start(std::FILE* file);
  // Flushes stderr and puts the standard error found by Start back; nothing
  // when no redirect is on.
  void Restore();

 private:
  int saved_fd_ = -1;  // the original standard error while redirected
};

}  // namespace orvell
