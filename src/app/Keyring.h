#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tarnel {

// Passwords in the desktop's keyring (the Secret Service on the session bus), under the schema
// "org.tarnel.Password" with the attributes kind ("nntp" or "smtp"), host and user.
//
// Every call has a time-out: a bus without a keyring, a keyring that does not answer or one that
// waits for an unlock prompt nobody answers never holds the program up for long. Where no keyring
// is found (a headless machine, TARNEL_KEYRING=none), the callers keep passwords in the store, as
// before, and KeptInStore says so once a run.
struct TSecretKey {
    std::string Kind; // "nntp" or "smtp"
    std::string Host;
    std::string User;
};

class TKeyring {
  public:
    // Whether a keyring answers: the session bus is there, the Secret Service answers on it and
    // has a default collection. Asked once a run; the answer is kept.
    static bool Available();

    // The password kept for the key; nothing when there is none or the keyring failed.
    static std::optional<std::string> Lookup(const TSecretKey& key);
    // Keeps the password under the key (replacing any); false when it could not.
    static bool Store(const TSecretKey& key, const std::string& password);
    // Forgets the key's password; false when the keyring failed (a missing one is no failure).
    static bool Clear(const TSecretKey& key);

    // Called when a password is kept in the store for want of a keyring: the first time a run,
    // writes the notice to the log and hands it to the notice handler (the command line prints
    // it on standard error).
    static void KeptInStore();
    static void SetNoticeHandler(std::function<void(const std::string&)> handler);
    static const char* NoticeText();

    // The version of the Secret Service client library the program was built with.
    static std::string LibraryVersion();

    // Tests: forget the kept answer of Available and the notice given.
    static void Reset();
};

} // namespace tarnel
