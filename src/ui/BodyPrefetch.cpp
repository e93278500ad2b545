#include "ui/BodyPrefetch.h"

#include "app/Log.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/ArticlePrefetch.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"

#include <algorithm>

namespace tarnel::ui {

TBodyPrefetch::TBodyPrefetch(TMain& window) : W_(window) {}

TBodyPrefetch::~TBodyPrefetch() {
    Stop();
}

bool TBodyPrefetch::Fetching(int32_t id) const {
    // Until its end is taken note of (Finished), which asks for the body itself when the fetch
    // ahead did not bring it.
    return std::any_of(Jobs_.begin(), Jobs_.end(),
                       [id](const auto& j) { return j->Request().ID == id && !j->Cancelled(); });
}

void TBodyPrefetch::Selected(const TNewsMessage& shown, const TNewsMessage& next, TNewsgroup& group) {
    const int32_t keep = shown ? shown.ID() : 0, ahead = next ? next.ID() : 0;
    // What is on its way for a message the reader left behind is not wanted any more.
    for (auto& job : Jobs_)
        if (job->Request().ID != keep && job->Request().ID != ahead) job->Cancel();
    if (!Ahead || !next || Settings().BodyDownload() != 2 || next.Downloaded() || next.MarkedForDownload() ||
        Fetching(ahead))
        return;
    const TServer* server = W_.Servers().FindByID(group.ServerID());
    if (!server) return;
    TPrefetchRequest request{group.ServerID(),         group.ID(),       group.GroupName(), next.ID(),
                             next.DownloadMessageID(), next.MessageID(), next.Subject()};
    auto job = std::make_unique<TArticlePrefetch>(server->ConnectionSettings(), std::move(request));
    TArticlePrefetch* started = job.get();
    job->OnFinished = [this, started] { Finished(started); };
    Jobs_.push_back(std::move(job));
    ++Started_;
    started->Start();
}

void TBodyPrefetch::Finished(TArticlePrefetch* finished) {
    auto it =
        std::find_if(Jobs_.begin(), Jobs_.end(), [finished](const auto& j) { return j.get() == finished; });
    if (it == Jobs_.end()) return;
    std::unique_ptr<TArticlePrefetch> job = std::move(*it);
    Jobs_.erase(it);
    job->Join();
    const TPrefetchRequest& r = job->Request();
    TServer* server = W_.Servers().FindByID(r.ServerID);
    TNewsgroup* group = server ? server->Newsgroups().FindByID(r.GroupID) : nullptr;
    TNewsMessage own = group ? group->Messages().FindByID(r.ID) : TNewsMessage();
    if (job->Stored()) {
        ++Stored_;
        if (own) {
            own.SetDownloaded(true);
            own.ForgetAttachments();
        }
        // As for any download: the lists take note, and the pane shows the body when it waits
        // for it.
        W_.List().ArticlesArrived({r.ID});
        return;
    }
    // The reader waits for this message and the fetch ahead did not bring it: asked for as usual.
    const TNewsMessage focused = W_.List().FocusedMessage();
    if (!job->Cancelled() && focused && focused.ID() == r.ID && !focused.Downloaded() &&
        Settings().BodyDownload() == 2)
        W_.List().DownloadSingle();
}

void TBodyPrefetch::Stop() {
    for (auto& job : Jobs_)
        job->Cancel();
    for (auto& job : Jobs_) {
        job->OnFinished = nullptr;
        job->StopAndJoin();
    }
    Jobs_.clear();
}

} // namespace tarnel::ui
