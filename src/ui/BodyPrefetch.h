#pragma once

#include "model/NewsMessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarnel {
class TArticlePrefetch;
class TNewsgroup;
} // namespace tarnel

namespace tarnel::ui {

class TMain;

// The body of the message a reader reaches next, fetched while the one selected is read: with
// bodies fetched on selection, the next unread message of the list whose body is neither stored
// nor marked. Moving to another message cancels a fetch ahead for any other message; the one
// selected, when it is on its way, is waited for rather than asked for again. Main thread.
class TBodyPrefetch {
  public:
    // Fetching ahead at all (off: each body is fetched when its message is selected, for
    // measuring what fetching ahead brings).
    static inline bool Ahead = true;

    explicit TBodyPrefetch(TMain& window);
    ~TBodyPrefetch();
    TBodyPrefetch(const TBodyPrefetch&) = delete;
    TBodyPrefetch& operator=(const TBodyPrefetch&) = delete;

    // The reader selected `shown` of the group's list; `next` is the message after it to fetch
    // ahead (empty: none).
    void Selected(const TNewsMessage& shown, const TNewsMessage& next, TNewsgroup& group);
    // The body of this message (row ID) is being fetched ahead.
    bool Fetching(int32_t id) const;
    // Stops and forgets every fetch ahead (going offline, closing).
    void Stop();
    // Fetches ahead started so far, and those whose article was stored.
    int Started() const { return Started_; }
    int Stored() const { return Stored_; }

  private:
    void Finished(TArticlePrefetch* job);

    TMain& W_;
    std::vector<std::unique_ptr<TArticlePrefetch>> Jobs_;
    int Started_ = 0, Stored_ = 0;
};

} // namespace tarnel::ui
