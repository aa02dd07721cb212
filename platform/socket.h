// Whether something accepts a connection: the probes of a display server
// before the window starts. Nothing is sent; the connection is closed at
// once.
#pragma once

#include <string>

namespace orvell {

// A stream socket of this machine by name: a file's path, or an abstract
// name written with a leading "@".
bool ConnectsToUnixSocket(const std::string& name);

// TCP port `port` of `host` (any of its addresses), within a second.
bool ConnectsToTcp(const std::string& host, int port);

}  // namespace orvell
