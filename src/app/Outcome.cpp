/*
 * Builds failure outcomes and rewraps them with what was being done.
 */
#include "app/Outcome.h"

namespace tarnel {

TOutcome TOutcome::Failure(std::string userText, std::string detail) {
    TOutcome o;
    o.Failed_ = true;
    // The detail is chosen before userText is moved, so an empty detail copies the user text.
    o.Detail_ = detail.empty() ? userText : std::move(detail);
    o.UserText_ = std::move(userText);
    return o;
}

TOutcome TOutcome::Within(const std::string& doing) const {
    if (Ok() || doing.empty()) return *this;
    return Failure(doing + ": " + UserText_, doing + ": " + Detail_);
}

TOutcome FailureOf(const std::exception& e, const std::string& doing) {
    const std::string reason = UserReason(e);
    return TOutcome::Failure(doing.empty() ? reason : "Could not " + doing + ": " + reason,
                             DescribeException(e));
}

} // namespace tarnel
