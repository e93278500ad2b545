#pragma once

#include "app/Exceptions.h"

#include <exception>
#include <string>

namespace tarnel {

// What came of something a person asked for, as it crosses from the core to a window or the
// command line: success, or a failure with two texts. The user text says what failed, on what and
// why in plain words (no statement, no class name); the detail is for the log (the exception's
// class and message, the statement, the server's reply).
class TOutcome {
  public:
    // Success.
    TOutcome() = default;
    static TOutcome Success() { return {}; }
    // A failure; the detail is the user text when none is given.
    static TOutcome Failure(std::string userText, std::string detail = {});

    bool Ok() const { return !Failed_; }
    bool Failed() const { return Failed_; }
    // "" on success.
    const std::string& UserText() const { return UserText_; }
    // "" on success.
    const std::string& Detail() const { return Detail_; }

    // The same failure said as a step of something larger: "<doing>: <text>" for both texts.
    TOutcome Within(const std::string& doing) const;

  private:
    bool Failed_ = false;
    std::string UserText_, Detail_;
};

// The failure of e while doing something ("downloading the headers of alt.test"): the user text
// is "Could not <doing>: <reason>" ("<reason>" alone when doing is empty), the detail the
// exception's class and message ("Class : message", the statement included).
TOutcome FailureOf(const std::exception& e, const std::string& doing = {});

} // namespace tarnel
