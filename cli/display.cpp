/*
 * Finds out whether a display server answers by actually connecting to it. DisplayReachable picks
 * the X or Wayland check from the environment; the X check turns DISPLAY into addresses with
 * ParseDisplay and tries them with Reachable, while the Wayland check works out a single socket
 * path.
 */
#include "cli/display.h"

#include <cstdlib>
#include <cstring>

#include "platform/socket.h"

namespace orvell::app {
namespace {

// A variable set to the empty string counts as unset.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Matching the prefix also accepts longer values such as "wayland-egl".
bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool XDisplayReachable() {
  const char* display = Environment("DISPLAY");
  if (display == nullptr) return false;
  const std::optional<DisplayAddress> address = ParseDisplay(display);
  return address && Reachable(*address);
}

bool WaylandReachable() {
  const char* name = Environment("WAYLAND_DISPLAY");
  if (name == nullptr) return false;
  if (name[0] == '/') return ConnectsToUnixSocket(name);
  const char* runtime = Environment("XDG_RUNTIME_DIR");
  return runtime != nullptr && ConnectsToUnixSocket(std::string(runtime) + "/" + name);
}

}  // namespace

std::optional<DisplayAddress> ParseDisplay(const std::string& display) {
  // The last colon separates the number, so a host or path may contain colons itself.
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos || colon + 1 >= display.size()) return std::nullopt;
  const std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  // Digits only, and at most five, so std::stoi below can neither throw nor overflow.
  // "localhost:10.0" arrives here as "10" and gives port 6010.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
      number.size() > 5)
    return std::nullopt;
  DisplayAddress address;
  if (host.empty() || host == "unix") {
    address.unix_sockets = {"@/tmp/.X11-unix/X" + number, "/tmp/.X11-unix/X" + number};
  } else if (host[0] == '/') {
    address.unix_sockets = {host + ":" + number, host};
  } else {
    address.host = host;
    address.port = 6000 + std::stoi(number);
  }
  return address;
}

bool Reachable(const DisplayAddress& address) {
  for (const std::string& name : address.unix_sockets) {
    if (ConnectsToUnixSocket(name)) return true;
  }
  return !address.host.empty() && ConnectsToTcp(address.host, address.port);
}

bool DisplayReachable() {
  // A named platform decides alone; without one, either server is enough.
  if (const char* platform = Environment("QT_QPA_PLATFORM")) {
    if (StartsWith(platform, "xcb")) return XDisplayReachable();
    if (StartsWith(platform, "wayland")) return WaylandReachable();
    return true;
  }
  return XDisplayReachable() || WaylandReachable();
}

}  // namespace orvell::app
