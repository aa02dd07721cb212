/*
 * Checks the parsing of DISPLAY values against a table of expected addresses, then probes a real
 * loopback listener while it is open and after it has closed. No X server is needed.
 */
#include "cli/display.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvell::app {
namespace {

TEST(CliDisplay, WhereADisplayListens) {
  struct Case {
    const char* display;
    std::vector<std::string> sockets;
    std::string host;
    int port;
  };
  const Case cases[] = {
      {":0", {"@/tmp/.X11-unix/X0", "/tmp/.X11-unix/X0"}, "", 0},
      {":1.0", {"@/tmp/.X11-unix/X1", "/tmp/.X11-unix/X1"}, "", 0},
      {"unix:2", {"@/tmp/.X11-unix/X2", "/tmp/.X11-unix/X2"}, "", 0},
      {"localhost:10.0", {}, "localhost", 6010},
      {"10.0.0.5:3", {}, "10.0.0.5", 6003},
      {"/private/tmp/launch-x/org.xquartz:0",
       {"/private/tmp/launch-x/org.xquartz:0", "/private/tmp/launch-x/org.xquartz"},
       "",
       0},
  };
  for (const Case& c : cases) {
    const std::optional<DisplayAddress> address = ParseDisplay(c.display);
    ASSERT_TRUE(address) << c.display;
    EXPECT_EQ(address->unix_sockets, c.sockets) << c.display;
    EXPECT_EQ(address->host, c.host) << c.display;
    EXPECT_EQ(address->port, c.port) << c.display;
  }
  // Rejected in turn for a missing colon, an empty number, a non-digit or, with ":123456", a sixth
  // digit.
  for (const char* none : {"", "0", "host", "host:", ":x", ":1x", ":123456"}) {
    EXPECT_FALSE(ParseDisplay(none)) << none;
  }
}

TEST(CliDisplay, ReachableOnlyWhileSomethingListens) {
  // A TCP port of this machine, listening and then closed.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The port stays zero, so bind picks a free one and getsockname reads it back; a fixed port
  // could clash with another program.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  DisplayAddress display;
  display.host = "127.0.0.1";
  display.port = ntohs(address.sin_port);
  // Nothing calls accept: the kernel completes the connection from the listen backlog.
  EXPECT_TRUE(Reachable(display));
  ::close(listener);
  EXPECT_FALSE(Reachable(display));
  // The empty host rules out TCP, so only the missing socket file is tried.
  EXPECT_FALSE(Reachable(DisplayAddress{{"/nonexistent/X0"}, "", 0}));
}

}  // namespace
}  // namespace orvell::app
