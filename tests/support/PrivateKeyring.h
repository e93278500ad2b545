#pragma once

#include <string>

namespace tarnel::test {

// A private session bus for this test program (dbus-daemon), and on it, when asked, a real
// Secret Service: gnome-keyring-daemon with its login keyring unlocked, its files in a folder of
// its own. Started on first use and kept for the life of the program; DBUS_SESSION_BUS_ADDRESS
// points at it (child processes find it too) and TARNEL_KEYRING is cleared, so the keyring
// module looks for it anew. Nothing of the user's own session is touched.
class TPrivateBus {
  public:
    // The bus; empty with the reason in Problem() when it cannot run here.
    static const TPrivateBus* Start();
    // With the keyring on it; nullptr with the reason in Problem() when it cannot run here.
    static const TPrivateBus* StartWithKeyring();
    static std::string Problem();

    const std::string& Address() const { return Address_; }

  private:
    std::string Address_;
    int Pid_ = 0;
    std::string Folder_;
    bool Keyring_ = false;
    friend struct TPrivateBusOwner;
};

} // namespace tarnel::test
