/*
 * Probes by connecting: each function builds an address, opens a socket held by the scoped Socket,
 * and reports whether the connection was made. The Unix probe makes one blocking connect, while
 * the TCP probe resolves the host and tries its addresses in turn until one accepts.
 */
#include "platform/socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace orvell {
namespace {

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

}  // namespace

bool ConnectsToUnixSocket(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strict bound leaves room for a path's terminating zero, and the empty check makes name[0]
  // below valid.
  if (name.empty() || name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.data(), name.size());
  // The length marks where an abstract name ends: "@ab" counts 3 bytes of sun_path, while the path
  // "/ab" counts 4 with its zero.
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  if (name[0] == '@') {
    address.sun_path[0] = '\0';  // an abstract name
  } else {
    length += 1;
  }
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket.fd() >= 0 &&
         ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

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
    // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
    connected = ::poll(&wait, 1, 1000) == 1 &&
                ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::freeaddrinfo(found);
  return connected;
}

}  // namespace orvell
