/*
 * Holds a loopback port for a test without accepting on it. The constructor binds a socket to port
 * zero so the kernel picks a free port, reads the chosen number back with getsockname, and never
 * calls listen. The destructor closes the socket, which frees the port.
 */
#include "support/ClosedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel::test {

TClosedPort::TClosedPort(bool ipv6) : Ipv6_(ipv6) {
    Fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd_ < 0) throw std::runtime_error("closed port: socket failed");
    sockaddr_storage addr{};
    socklen_t len;
    if (ipv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_loopback;
        len = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a4;
    }
    if (bind(Fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        getsockname(Fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // A constructor that throws runs no destructor, so the socket is closed here before
        // throwing.
        close(Fd_);
        throw std::runtime_error("closed port: cannot bind a loopback port");
    }
    Port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

TClosedPort::~TClosedPort() {
    close(Fd_);
}

} // namespace tarnel::test
