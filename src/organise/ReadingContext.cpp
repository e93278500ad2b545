/*
 * Forwards the news context's hooks to My Threads and the Found Messages. Each call does nothing
 * when its object is null, and `InMyThreads` then answers false.
 */
#include "organise/ReadingContext.h"

#include "organise/MyThreads.h"
#include "organise/Search.h"

namespace tarnel {

TReadingContext::TReadingContext(TMyThreads* myThreads, TFoundMessages* found)
    : MyThreads_(myThreads), Found_(found) {}

bool TReadingContext::InMyThreads(int32_t id) {
    return MyThreads_ && MyThreads_->IsFollowed(id);
}

void TReadingContext::MessagePurged(int32_t id) {
    if (Found_) Found_->Remove(id);
}

void TReadingContext::ArticlesDownloaded(const std::vector<int32_t>& ids) {
    if (MyThreads_) MyThreads_->ArticlesDownloaded(ids);
}

void TReadingContext::SyncFollowedThreads(TNewsgroup& group) {
    if (MyThreads_) MyThreads_->SyncAfterDownload(group);
}

} // namespace tarnel
