// Whether the window can open: the program decides before it starts the
// window, so an unset or unreachable display (a stale SSH session's
// DISPLAY) gives the same message and exit status, never the toolkit's
// abort.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvell::app {

// Where an X display's server listens, from the value of DISPLAY:
// ":N" and "unix:N" a local socket (the abstract "@/tmp/.X11-unix/XN" and
// the file "/tmp/.X11-unix/XN"), "HOST:N" TCP port 6000 + N on HOST, a
// "/path:N" (as some systems set it) that socket file. The screen (".S")
// is left out. Empty for a value that names no display.
struct DisplayAddress {
  std::vector<std::string> unix_sockets;  // "@" first: an abstract name
  std::string host;                       // TCP, when not empty
  int port = 0;
};
std::optional<DisplayAddress> ParseDisplay(const std::string& display);

// True when something accepts a connection at `address` (one of its
// sockets, or its TCP port within a second).
bool Reachable(const DisplayAddress& address);

// True when a window can be shown: QT_QPA_PLATFORM names a platform other
// than xcb or wayland (offscreen, vnc, ...: the toolkit's business), or the
// X display of DISPLAY or the Wayland socket of WAYLAND_DISPLAY (in
// XDG_RUNTIME_DIR unless absolute) accepts a connection.
bool DisplayReachable();

}  // namespace orvell::app
