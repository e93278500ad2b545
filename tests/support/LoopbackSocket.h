#pragma once

namespace tarnel::test {

// A TCP connection to 127.0.0.1:port with Nagle off, or -1 when it is refused.
int ConnectLoopback(int port);
// A socket listening on 127.0.0.1 at a port the system picks (written to `port`); throws
// std::runtime_error saying `who` cannot listen when it fails.
int ListenLoopback(int backlog, int& port, const char* who);

} // namespace tarnel::test
