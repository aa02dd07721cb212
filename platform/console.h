// The program's standard output and standard error, and the terminal they
// may go to.
#pragma once

#include <cstddef>

namespace orvell {

// The descriptor of standard output (for a stream buffer over it).
inline constexpr int kStandardOutputFd = 1;

// True when standard error is a terminal (a progress bar can be drawn).
bool StandardErrorIsTerminal();

// The width in columns of the terminal on standard error; 0 when it cannot
// be told (not a terminal).
std::size_t StandardErrorColumns();

// Makes a write to a pipe whose reader went away (`| head`) fail with
// EPIPE, rather than end the process.
void IgnoreBrokenPipe();

}  // namespace orvell
