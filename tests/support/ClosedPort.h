#pragma once

#include <string>

namespace tarnel::test {

// A loopback TCP port that is closed while the object lives: a socket is bound to it but never
// listens, so a connection to it is refused at once and nothing else can take the port meanwhile.
class TClosedPort {
  public:
    explicit TClosedPort(bool ipv6 = false);
    ~TClosedPort();
    TClosedPort(const TClosedPort&) = delete;
    TClosedPort& operator=(const TClosedPort&) = delete;

    std::string Host() const { return Ipv6_ ? "::1" : "127.0.0.1"; }
    int Port() const { return Port_; }

  private:
    bool Ipv6_;
    int Fd_ = -1;
    int Port_ = 0;
};

} // namespace tarnel::test
