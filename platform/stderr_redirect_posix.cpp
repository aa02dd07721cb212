/*
 * Duplicates descriptor 2 before overwriting it, so that Restore can copy it back.
 */
#include "platform/stderr_redirect.h"

#include <unistd.h>

namespace orvell {

StderrRedirect::~StderrRedirect() { Restore(); }

bool StderrRedirect::Start(std::FILE* file) {
  Restore();
  saved_fd_ = ::dup(STDERR_FILENO);
  if (saved_fd_ < 0 || ::dup2(::fileno(file), STDERR_FILENO) < 0) {
    if (saved_fd_ >= 0) ::close(saved_fd_);
    saved_fd_ = -1;
    return false;
  }
  return true;
}

void StderrRedirect::Restore() {
  if (saved_fd_ < 0) return;
  // Buffered text must go out while descriptor 2 is still the redirect's file.
  std::fflush(stderr);
  ::dup2(saved_fd_, STDERR_FILENO);
  ::close(saved_fd_);
  saved_fd_ = -1;
}

}  // namespace orvell
