#pragma once

#include "nntp/Socket.h"

#include <string>
#include <vector>

namespace tarnel {

// The SASL mechanism to log in with (AUTHINFO SASL), chosen among those the server offers:
// SCRAM-SHA-256, then SCRAM-SHA-1, then CRAM-MD5, none of which sends the password; PLAIN only
// inside TLS. Empty when none of them is offered (the login is AUTHINFO USER/PASS then).
std::string ChooseSaslMechanism(const std::vector<std::string>& offered, bool tls);

// The outcome of an AUTHINFO SASL exchange.
struct TSaslOutcome {
    bool Accepted = false;
    std::string StatusLine; // the server's last status line ("" when none came)
    std::string Reason;     // why it failed, as a sentence; empty when accepted
};

// Runs "AUTHINFO SASL <mechanism>" with the initial response, then the challenges (383) until
// the server accepts (281, or 283 with its final data) or refuses. A SCRAM login counts as
// accepted only when the server has proved that it knows the password too. The exchange's
// lines never reach the log.
TSaslOutcome SaslLogIn(TTCPBlockSocket& socket, const std::string& mechanism, const std::string& user,
                       const std::string& password, int timeoutMs);

} // namespace tarnel
