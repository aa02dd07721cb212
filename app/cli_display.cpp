/*
 * Tells whether a graphical display can be used, by trying to connect to its server rather than
 * trusting the environment variables alone. DisplayReachable picks X11, Wayland or both; the X11
 * path parses DISPLAY into socket names or a host and port, then tries them, while the Wayland
 * path builds a single socket name. Each connection is closed again at once, with no protocol data
 * sent.
 */
#include "app/cli_display.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvell::app {
namespace {

// An empty variable counts as unset, so callers need to test for null only.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// A socket closed when it goes out of scope.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool ConnectsToUnixSocket(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A name as long as sun_path is refused too, which leaves room for the terminating zero that the
  // zeroed struct supplies.
  if (name.empty() || name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  // An abstract name is measured by its length alone, so a counted trailing zero would become part
  // of the name; a path counts its zero. The '@' itself turns into the leading zero byte:
  // "@/tmp/.X11-unix/X0" gives 18 bytes, "/tmp/.X11-unix/X0" gives 17 plus 1.
  if (name[0] == '@') {
    address.sun_path[0] = '\0';  // an abstract name
  } else {
    length += 1;
  }
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket.fd() >= 0 &&
         ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// Tries each resolved address in turn until one accepts. The sockets do not block, so an
// unresponsive address costs at most the one-second poll; the name lookup before it has no such
// limit here.
bool ConnectsToTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
    Socket socket(
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (socket.fd() < 0) continue;
    if (::connect(socket.fd(), a->ai_addr, a->ai_addrlen) == 0) {
      connected = true;
      break;
    }
    if (errno != EINPROGRESS) continue;
    pollfd wait{socket.fd(), POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // A socket also becomes writable when its connection fails, so SO_ERROR decides. A timeout or
    // an interrupted poll counts as not connected.
    connected = ::poll(&wait, 1, 1000) == 1 &&
                ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::freeaddrinfo(found);
  return connected;
}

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
  // An absolute path stands by itself; any other name is looked up under XDG_RUNTIME_DIR and fails
  // without it.
  if (name[0] == '/') return ConnectsToUnixSocket(name);
  const char* runtime = Environment("XDG_RUNTIME_DIR");
  return runtime != nullptr && ConnectsToUnixSocket(std::string(runtime) + "/" + name);
}

}  // namespace

// Splits at the last colon and drops the screen number: "localhost:10.0" gives host "localhost"
// and port 6010, while ":0" gives the two local socket names. The result holds either sockets or a
// host, not both.
std::optional<DisplayAddress> ParseDisplay(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos || colon + 1 >= display.size()) return std::nullopt;
  const std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  // Digits only, and at most five of them, so std::stoi below can neither throw nor overflow.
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
  // A Qt platform other than these two is taken to need no display server. The prefix match also
  // accepts forms such as "wayland-egl".
  if (const char* platform = Environment("QT_QPA_PLATFORM")) {
    if (StartsWith(platform, "xcb")) return XDisplayReachable();
    if (StartsWith(platform, "wayland")) return WaylandReachable();
    return true;
  }
  return XDisplayReachable() || WaylandReachable();
}

}  // namespace orvell::app
