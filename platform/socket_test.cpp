#include "platform/socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "base/test_scratch_dir.h"

namespace orvell {
namespace {

// A listening socket under `name` (a leading "@": an abstract name); -1 when
// it cannot be made.
int Listen(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  if (name[0] == '@') {
    address.sun_path[0] = '\0';
  } else {
    length += 1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A socket file and an abstract name answer while they listen, and not
// after; a name too long for a socket, or none, never does.
TEST(ConnectsToUnixSocket, WhileSomethingListens) {
  ScratchDir dir("orvell-sock");
  const std::string names[] = {(dir / "X0").string(), "@orvell-test-" + std::to_string(::getpid())};
  for (const std::string& name : names) {
    EXPECT_FALSE(ConnectsToUnixSocket(name)) << name;
    const int listener = Listen(name);
    ASSERT_GE(listener, 0) << name;
    EXPECT_TRUE(ConnectsToUnixSocket(name)) << name;
    ::close(listener);
    EXPECT_FALSE(ConnectsToUnixSocket(name)) << name;
  }
  EXPECT_FALSE(ConnectsToUnixSocket(""));
  EXPECT_FALSE(ConnectsToUnixSocket(std::string(200, 'x')));
}

}  // namespace
}  // namespace orvell
