/*
 * Gathers stream output in a fixed buffer, writes it to the descriptor when the buffer fills or is
 * flushed, and keeps the first error for OutputErrorNumber.
 */
#include "cli/output.h"

#include "platform/file_io.h"

namespace orvell::app {

bool FdOutputBuffer::WriteOut() {
  if (error_ == 0) error_ = WriteFully(fd_, pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // The buffer is emptied even on failure; once error_ is set, later text is dropped without
  // another write.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
  if (!WriteOut()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdOutputBuffer::sync() { return WriteOut() ? 0 : -1; }

int OutputErrorNumber(const std::ostream& out) {
  const auto* buffer = dynamic_cast<const FdOutputBuffer*>(out.rdbuf());
  return buffer != nullptr ? buffer->error() : 0;
}

}  // namespace orvell::app
