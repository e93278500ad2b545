/*
 * Runs one decode job on a worker thread. The constructor copies each message's row ID and
 * downloaded state. Run then either reports the parts that were not downloaded, or reads every
 * part through a TStoredArticle and decodes them all into the folder. Progress goes to the main
 * thread with repeats dropped and reports paced by ProgressDue. Failures are logged and stored
 * with SetFailure, and the end is forwarded to OnDone.
 */
#include "model/DecodeThread.h"

#include "app/Log.h"
#include "app/MainThread.h"
#include "content/DecodeReport.h"
#include "model/NewsMessage.h"
#include "model/StoredArticle.h"

#include <chrono>
#include <memory>

namespace tarnel {

TDecodeThread::TDecodeThread(const std::vector<TNewsMessage>& messages, std::string targetFolder)
    : Folder_(std::move(targetFolder)) {
    for (const TNewsMessage& m : messages) {
        IDs_.push_back(m.ID());
        Downloaded_.push_back(m.Downloaded());
        if (!m.Downloaded()) NotDownloaded_ = true;
    }
    // The end is forwarded to OnDone with this job, so the handler can read Result() and
    // NotDownloaded().
    OnFinished = [this] {
        if (OnDone) OnDone(*this);
    };
}

// Join waits for a Run still in progress, so the members it uses outlive it.
TDecodeThread::~TDecodeThread() {
    Join();
}

void TDecodeThread::Run() {
    // Any part not downloaded: nothing is decoded, and the result says which.
    if (NotDownloaded_) Result_ = NotDownloadedResult(Downloaded_);
    if (!NotDownloaded_ && !IDs_.empty()) {
        try {
            WriteLog("Passed IsComplete");
            std::vector<std::unique_ptr<TStoredArticle>> stored;
            std::vector<TArticleSource*> articles;
            for (int32_t id : IDs_) {
                stored.push_back(std::make_unique<TStoredArticle>(id));
                articles.push_back(stored.back().get());
            }
            // Starting at -1 lets the first report, even 0, pass the repeat check.
            int lastPercent = -1;
            auto progress = [&](int percent) {
                if (percent == lastPercent || !ProgressDue(percent >= 100)) return;
                lastPercent = percent;
                // The percent is captured by value because the posted call runs later on the main
                // thread.
                PostToMain([this, percent] {
                    if (OnProgress) OnProgress(percent);
                });
            };
            Result_ = DecodeBinaryArticles(articles, Folder_, progress);
            // The article readers are freed before the first message is loaded; the raw pointers
            // in articles are not used after this.
            stored.clear();
            if (TNewsMessage first = TNewsMessage::Load(IDs_.front()))
                first.SetDecodedAttachments(Result_.Recorded);
        } catch (const std::exception& e) {
            WriteLog("Exception raised " + DescribeException(e));
            SetFailure(FailureOf(e));
        }
    }
}

} // namespace tarnel
