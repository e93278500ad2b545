#pragma once

#include <functional>
#include <memory>

namespace tarnel {

// Closures posted to the main thread that run only while their owner lives. The owner holds the
// token; each post carries a weak reference to it. When the owner goes (or calls Reset), posts
// still on their way find the token gone and are dropped, so no closure runs against a dead owner
// and no owner waits for its posts to drain.
//
// REQUIRES: the owner is destroyed (or Reset is called) on the main thread.
class TLifeToken {
  public:
    TLifeToken() : Life_(std::make_shared<int>(0)) {}
    TLifeToken(const TLifeToken&) = delete;
    TLifeToken& operator=(const TLifeToken&) = delete;

    // Any thread: runs f on the main thread unless the owner is gone by then.
    void Post(std::function<void()> f) const;
    // Drops the posts still on their way (the owner's destructor, before its members go).
    void Reset() { Life_.reset(); }

  private:
    std::shared_ptr<int> Life_;
};

} // namespace tarnel
