/*
 * Passes reports from any thread to the receiver through the life token.
 */
#include "model/NewsContext.h"

#include "model/OnlineEvents.h"

namespace tarnel {

// The posted task reads Events() only when it runs on the main thread, and the life token drops it
// once the session is gone.
void TNewsContext::Report(std::function<void(TOnlineEvents&)> f) {
    Life_.Post([this, f = std::move(f)] { f(Events()); });
}

} // namespace tarnel
