// The program's standard output for the commands: a stream buffer over file
// descriptor 1 that remembers why a write failed, so a full disk is told
// and a closed pipe (`| head`) ends the program quietly, as the core
// utilities do.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>

namespace orvell::app {

class FdOutputBuffer : public std::streambuf {
 public:
  explicit FdOutputBuffer(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ~FdOutputBuffer() override { sync(); }
  FdOutputBuffer(const FdOutputBuffer&) = delete;
  FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

  // The errno of the first write that failed, 0 while none did.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool WriteOut();

  int fd_;
  int error_ = 0;
  std::array<char, 8192> buffer_{};
};

// The errno of `out`'s failed write when its buffer is an FdOutputBuffer,
// else 0 (not known).
int OutputErrorNumber(const std::ostream& out);

}  // namespace orvell::app
