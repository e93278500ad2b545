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
}

TDecodeThread::~TDecodeThread() {
    if (Thread_.joinable()) Thread_.join();
}

void TDecodeThread::Start() {
    Thread_ = std::thread([this] { Execute(); });
}

void TDecodeThread::Join() {
    if (Thread_.joinable() && Thread_.get_id() != std::this_thread::get_id()) Thread_.join();
}

void TDecodeThread::Execute() {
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
            using Clock = std::chrono::steady_clock;
            auto last = Clock::now() - std::chrono::seconds(1);
            int lastPercent = -1;
            auto progress = [&](int percent) {
                auto now = Clock::now();
                if (percent == lastPercent || (now - last < std::chrono::milliseconds(50) && percent < 100))
                    return;
                last = now;
                lastPercent = percent;
                MainThread::Post([this, percent] {
                    if (OnProgress) OnProgress(percent);
                });
            };
            Result_ = DecodeBinaryArticles(articles, Folder_, progress);
            stored.clear();
            if (TNewsMessage first = TNewsMessage::Load(IDs_.front()))
                first.SetDecodedAttachments(Result_.Recorded);
        } catch (const std::exception& e) {
            WriteLog("Exception raised " + DescribeException(e));
            ErrorText_ = e.what();
        }
    }
    Finished_.store(true);
    MainThread::Post([this] {
        Join();
        if (OnDone) OnDone(*this);
    });
}

} // namespace tarnel
