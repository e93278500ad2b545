// The main window's "Decode attachments": which messages, into which folder, downloading the
// parts that are not yet here, and what came of it.

#include "ui/Decoding.h"
#include "app/Folders.h"
#include "app/LangStrings.h"
#include "app/MainThread.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/DecodeReport.h"
#include "model/BinarySet.h"
#include "model/DecodeThread.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "nntp/OnlineQueue.h"
#include "ui/DecodingProgressForm.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/OnlineStatus.h"
#include "ui/ReadingPane.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <filesystem>

namespace tarnel::ui {

namespace {

// Where the folder last chosen for decoding is kept between runs.
constexpr const char* kDecodeKey = "\\Software\\Quarlstad\\Tarnel2\\Decode";

// An empty path is rejected up front; the error_code keeps is_directory from throwing on a path it
// cannot inspect.
bool IsFolder(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_directory(path.toStdString(), ec);
}

// Labels for DecodeSummary, one per row ID; for example, ID 42 becomes "message 42".
std::vector<std::string> MessageLabels(const std::vector<int32_t>& ids) {
    std::vector<std::string> labels;
    for (int32_t id : ids)
        labels.push_back("message " + std::to_string(id));
    return labels;
}

} // namespace

TDecoding::TDecoding(TMain& window) : QObject(&window), W_(window) {}

TDecoding::~TDecoding() = default;

void TDecoding::StopPending() {
    // Only a decode that waits on a download is dropped; a running decoder is left alone.
    if (!PendingDecode_) return;
    PendingDecode_.reset();
    W_.SetStatusText("Nothing decoded: the download was stopped");
}

void TDecoding::WaitForDecode() {
    if (!Decoder_) return;
    // Waits until the worker reports that it has run, then joins it; Decoder_ itself stays set.
    MainThread::WaitUntil([&] { return Decoder_->Ran(); });
    Decoder_->Join();
}

QString TDecoding::DecodeStartFolder() const {
    // Order of preference: the folder last chosen, then the attachment folder option, then home;
    // each is used only if it is an existing folder.
    const auto last = TRegistry(CreateHomeDir()).ReadString(kDecodeKey, "Folder");
    if (last && IsFolder(QString::fromStdString(*last))) return QString::fromStdString(*last);
    const QString option = QString::fromStdString(Settings().AttachmentDirectory());
    if (IsFolder(option)) return option;
    return QDir::homePath();
}

QString TDecoding::DecodeFolder() {
    QString folder;
    if (Settings().SingleAttachmentDirectory()) {
        // One folder for every decode, without asking; made when it is not there yet.
        folder = QString::fromStdString(Settings().AttachmentDirectory());
        std::error_code ec;
        // Errors are ignored here; the IsFolder check below decides, and it also rejects an empty
        // option.
        if (!folder.isEmpty()) std::filesystem::create_directories(folder.toStdString(), ec);
        if (!IsFolder(folder)) {
            W_.SetStatusText(QString("Nothing decoded: the attachment folder %1 cannot be made").arg(folder));
            return {};
        }
    } else {
        const QString start = DecodeStartFolder();
        // The test hook, when set, replaces the folder dialog and gets the same start folder.
        folder = ChooseDecodeFolder
                     ? ChooseDecodeFolder(start)
                     : QFileDialog::getExistingDirectory(&W_, W_.Lang("SelectBinaryTarget"), start);
        if (folder.isEmpty()) return {};
        // Only a folder chosen this way is remembered; the single-folder option never writes the
        // key.
        TRegistry(CreateHomeDir()).WriteString(kDecodeKey, "Folder", folder.toStdString());
    }
    // A trailing slash is ensured, so /home/x/dl becomes /home/x/dl/.
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

void TDecoding::DecodeBinary() {
    TNewsgroup* g = W_.List().ListGroup();
    const TNewsMessage selected = W_.List().FocusedMessage();
    // One decode at a time: nothing starts while a decode runs or waits for its download.
    if (!g || !selected || Decoder_ || PendingDecode_) return;
    const TBinarySelection set = SelectBinarySet(selected, g->IsBinaries());
    if (set.Incomplete) {
        QMessageBox::information(&W_, W_.windowTitle(), W_.Lang("IncompleteBinaryMessage"));
        return;
    }
    std::vector<int32_t> ids;
    // The download state is captured first, for the summary shown if the user declines.
    std::vector<bool> downloaded;
    for (const TNewsMessage& m : set.Parts) {
        ids.push_back(m.ID());
        downloaded.push_back(m.Downloaded());
    }
    const std::vector<TNewsMessage> missing = NotDownloaded(set.Parts);
    if (!missing.empty()) {
        QString question = "The message is not downloaded. Download it, then decode?";
        // The wording depends on the part count: a single message, one missing part out of
        // several, or several missing parts, as in "2 of the 5 parts".
        if (set.Parts.size() > 1)
            question = missing.size() == 1
                           ? QString("1 of the %1 parts is not downloaded. Download it, then decode?")
                                 .arg(set.Parts.size())
                           : QString("%1 of the %2 parts are not downloaded. Download them, then decode?")
                                 .arg(missing.size())
                                 .arg(set.Parts.size());
        if (!W_.Ask(question)) {
            W_.SetStatusText(
                QString::fromStdString(DecodeSummary(NotDownloadedResult(downloaded), MessageLabels(ids))));
            return;
        }
    }
    // The folder is asked for after the download question, so declining the download asks nothing
    // more.
    const QString folder = DecodeFolder();
    if (folder.isEmpty()) return;
    if (missing.empty()) {
        StartDecode(ids, folder);
        return;
    }
    for (const TNewsMessage& m : missing)
        g->Messages().ApplyAction(m, maMarkForDownload);
    W_.List().RepaintLists();
    PendingDecode_ = TPendingDecode{ids, folder};
    W_.SetStatusText(
        QString("Downloading %1 to decode...")
            .arg(missing.size() == 1 ? QString("1 message") : QString("%1 messages").arg(missing.size())));
    W_.Queue().DownloadMarked();
}

void TDecoding::ContinuePendingDecode() {
    if (!PendingDecode_ || Decoder_) return;
    std::vector<bool> downloaded;
    bool all = true;
    // Each part is loaded again by ID to read its current download state, since the download may
    // have changed it since the decode was asked for.
    for (int32_t id : PendingDecode_->IDs) {
        const TNewsMessage m = TNewsMessage::Load(id);
        downloaded.push_back(m && m.Downloaded());
        all = all && downloaded.back();
    }
    if (all) {
        const TPendingDecode pending = std::move(*PendingDecode_);
        PendingDecode_.reset();
        StartDecode(pending.IDs, pending.Folder);
        return;
    }
    // Articles still on their way: wait for them.
    if (W_.Queue().ArticleCount() > 0) return;
    // The download is over and parts are still missing (the server no longer has them).
    W_.SetStatusText(QString::fromStdString(
        DecodeSummary(NotDownloadedResult(downloaded), MessageLabels(PendingDecode_->IDs))));
    // The pending record is dropped after its summary, so later arrivals start nothing.
    PendingDecode_.reset();
}

void TDecoding::StartDecode(const std::vector<int32_t>& ids, const QString& folder) {
    std::vector<TNewsMessage> list;
    for (int32_t id : ids)
        list.push_back(TNewsMessage::Load(id));
    // A new window is created only when DecodeProgress_ is null; otherwise the existing window is
    // reset to 0 and shown.
    if (!DecodeProgress_) DecodeProgress_ = new TDecodingProgress(&W_);
    DecodeProgress_->SetPosition(0);
    DecodeProgress_->show();
    W_.SetStatusText("Decoding binary...");
    // Kept for the summary labels in DecodeDone, because the pending record is already gone by
    // then.
    DecodeIDs_ = ids;
    Decoder_ = std::make_unique<TDecodeThread>(list, folder.toStdString());
    Decoder_->OnProgress = [this](int percent) {
        if (DecodeProgress_) DecodeProgress_->SetPosition(percent);
    };
    Decoder_->OnDone = [this](TDecodeThread&) {
        // Queued, so DecodeDone runs on this object's thread after the worker's callback has
        // returned.
        QMetaObject::invokeMethod(
            this, [this] { DecodeDone(); }, Qt::QueuedConnection);
    };
    Decoder_->Start();
}

void TDecoding::DecodeDone() {
    // A second queued call, made after Decoder_ was reset, does nothing.
    if (!Decoder_) return;
    Decoder_->Join();
    const TOutcome failure = Decoder_->RunOutcome();
    const std::string error = failure.UserText();
    const TBinaryDecodeResult result = Decoder_->Result();
    // The outcome and the result are copied out before the worker is destroyed.
    Decoder_.reset();
    if (DecodeProgress_) {
        DecodeProgress_->hide();
        DecodeProgress_->deleteLater();
    }
    for (const TDecodedFile& f : result.Files) {
        if (f.Path.empty()) continue;
        // An intact file clears any earlier failure text for the same path; any other file records
        // why it failed, for AttachmentOutcome.
        if (f.Intact())
            DecodeOutcomes_.erase(f.Path);
        else
            DecodeOutcomes_[f.Path] = DecodeOutcomeText(f);
    }
    W_.SetStatusText(QString::fromStdString(DecodeSummary(result, MessageLabels(DecodeIDs_), error)));
    if (failure.Failed()) W_.Online_->AddError(failure);
    // The focused message is shown again, so the pane picks up the new attachment outcomes.
    if (TNewsMessage m = W_.List().FocusedMessage()) W_.Reading_->ShowMessage(m);
    W_.CloseWhenIdle();
}

QString TDecoding::AttachmentOutcome(const std::string& path) const {
    auto it = DecodeOutcomes_.find(path);
    // A path with a recorded outcome reports that outcome; any other path falls back to
    // OutcomeOfName.
    return QString::fromStdString(it != DecodeOutcomes_.end() ? EscapeControls(it->second)
                                                              : std::string(OutcomeOfName(path)));
}

} // namespace tarnel::ui
