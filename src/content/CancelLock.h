#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Cancel-Lock (RFC 8315): every article posted carries a lock made from a secret of the poster's
// and its Message-ID, and a cancel message carries the key that opens it, so that servers which
// honour only authenticated cancels (INN's default) withdraw the poster's own articles.

// The secret: 32 random bytes kept in "cancellock.key" in the home folder (mode 0600), made on
// first use. Raises EInOutError when it can be neither read nor made.
std::string CancelLockSecret();
// "sha256:" and the lock or the key for the article with this Message-ID (through libcanlock).
std::string CancelLock(std::string_view secret, std::string_view messageID);
std::string CancelKey(std::string_view secret, std::string_view messageID);

} // namespace tarnel
