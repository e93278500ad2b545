#pragma once

#include <algorithm>
#include <climits>
#include <string>

namespace tarnel {

// The account's login mode (the NNTPLogin column).
enum class TLoginMode : int { NoLogin = 0, NormalLogin = 1, ForceLogin = 2 };

// How an account's connection is protected: not at all, by STARTTLS on the plain port, or by
// TLS from the start (the Secure column).
enum class TSecurity : int { None = 0, StartTLS = 1, ImplicitTLS = 2 };

// What a conversation needs of an account; TServer fills one in.
struct TConnectionSettings {
    std::string Host;        // NNTP
    int Port = 119;          // NNTPPort
    int TimeoutSeconds = 15; // NNTPTimeout
    bool Secure = false;     // implicit TLS
    bool StartTLS = false;   // TLS by STARTTLS on the plain port, never going on in clear
    bool Compress = true;    // COMPRESS DEFLATE where the server offers it
    TLoginMode LoginMode = TLoginMode::NoLogin;
    std::string Username; // NNTPUsername
    std::string Password; // NNTPPassword
    std::string DisplayName;
    int Connections = 4; // Connections: article conversations at a time (1 to 50)
};

// NNTPTimeout x 1000.
inline int TimeoutMs(const TConnectionSettings& settings) {
    long long ms = static_cast<long long>(settings.TimeoutSeconds) * 1000;
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

} // namespace tarnel
