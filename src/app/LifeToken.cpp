/*
 * Each post checks, when run, that the token's shared int still lives.
 */
#include "app/LifeToken.h"

#include "app/MainThread.h"

namespace tarnel {

void TLifeToken::Post(std::function<void()> f) const {
    MainThread::Post([life = std::weak_ptr<int>(Life_), f = std::move(f)] {
        if (!life.expired()) f();
    });
}

} // namespace tarnel
