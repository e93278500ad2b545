// The main window's "Decode attachments": which messages, into which folder, downloading the
// parts that are not yet here, and what came of it.

#include "app/Folders.h"
#include "app/LangStrings.h"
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
#include "ui/OnlineStatus.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <filesystem>

namespace tarnel::ui {

namespace {

// Where the folder last chosen for decoding is kept between runs.
constexpr const char* kDecodeKey = "\\Software\\Quarlstad\\Tarnel2\\Decode";

bool IsFolder(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_directory(path.toStdString(), ec);
}

std::vector<std::string> MessageLabels(const std::vector<int32_t>& ids) {
    std::vector<std::string> labels;
    for (int32_t id : ids)
        labels.push_back("message " + std::to_string(id));
    return labels;
}

} // namespace

// Picks the folder the chooser opens in. It tries the folder last chosen, if that is still a
// folder, then the attachment directory setting, if that is a folder, and otherwise the user's
// home folder. A last folder that has since been deleted therefore falls through to the setting.
QString TMain::DecodeStartFolder() const {
    const auto last = TRegistry(CreateHomeDir()).ReadString(kDecodeKey, "Folder");
    if (last && IsFolder(QString::fromStdString(*last))) return QString::fromStdString(*last);
    const QString option = QString::fromStdString(Settings().AttachmentDirectory());
    if (IsFolder(option)) return option;
    return QDir::homePath();
}

// Returns the target folder with a trailing '/', or an empty string when the decode must not go
// ahead: the chooser was cancelled, or the fixed folder cannot be made. ChooseDecodeFolder, when
// set, is used in place of the dialog. The choice is stored only in the asking branch, so the next
// DecodeStartFolder opens where the user last decoded.
QString TMain::DecodeFolder() {
    QString folder;
    if (Settings().SingleAttachmentDirectory()) {
        // One folder for every decode, without asking; made when it is not there yet.
        folder = QString::fromStdString(Settings().AttachmentDirectory());
        std::error_code ec;
        // Errors from create_directories are dropped here; the IsFolder check that follows decides
        // whether the folder is usable.
        if (!folder.isEmpty()) std::filesystem::create_directories(folder.toStdString(), ec);
        if (!IsFolder(folder)) {
            SetStatusText(QString("Nothing decoded: the attachment folder %1 cannot be made").arg(folder));
            return {};
        }
    } else {
        const QString start = DecodeStartFolder();
        folder = ChooseDecodeFolder
                     ? ChooseDecodeFolder(start)
                     : QFileDialog::getExistingDirectory(this, Lang("SelectBinaryTarget"), start);
        if (folder.isEmpty()) return {};
        TRegistry(CreateHomeDir()).WriteString(kDecodeKey, "Folder", folder.toStdString());
    }
    // For example, "/home/u/dl" becomes "/home/u/dl/", and a path that already ends in '/' is left
    // as it is.
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

// Does nothing while a decode runs or one waits for downloads, so only one decode is in hand at a
// time. It refuses incomplete sets, asks before downloading missing parts, and then picks the
// folder. It either decodes at once, or marks the missing parts for download and leaves
// PendingDecode_ for ContinuePendingDecode to finish.
void TMain::DecodeBinary() {
    TNewsgroup* g = ListGroup();
    const TNewsMessage selected = FocusedMessage();
    if (!g || !selected || Decoder_ || PendingDecode_) return;
    const TBinarySelection set = SelectBinarySet(selected, g->IsBinaries());
    if (set.Incomplete) {
        QMessageBox::information(this, windowTitle(), Lang("IncompleteBinaryMessage"));
        return;
    }
    // ids and downloaded run in parallel, one entry per part in set order, and they line up with
    // the labels from MessageLabels.
    std::vector<int32_t> ids;
    std::vector<bool> downloaded;
    for (const TNewsMessage& m : set.Parts) {
        ids.push_back(m.ID());
        downloaded.push_back(m.Downloaded());
    }
    const std::vector<TNewsMessage> missing = NotDownloaded(set.Parts);
    if (!missing.empty()) {
        QString question = "The message is not downloaded. Download it, then decode?";
        // For 4 parts with 1 missing this asks "1 of the 4 parts is not downloaded"; with 3
        // missing it asks "3 of the 4 parts are not downloaded". A lone message keeps the first
        // wording.
        if (set.Parts.size() > 1)
            question = missing.size() == 1
                           ? QString("1 of the %1 parts is not downloaded. Download it, then decode?")
                                 .arg(set.Parts.size())
                           : QString("%1 of the %2 parts are not downloaded. Download them, then decode?")
                                 .arg(missing.size())
                                 .arg(set.Parts.size());
        // Declining reports each part's downloaded state as the status text and decodes nothing.
        if (!Ask(question)) {
            SetStatusText(
                QString::fromStdString(DecodeSummary(NotDownloadedResult(downloaded), MessageLabels(ids))));
            return;
        }
    }
    // The folder is asked for only after the download question, so declining the download never
    // opens a chooser.
    const QString folder = DecodeFolder();
    if (folder.isEmpty()) return;
    if (missing.empty()) {
        StartDecode(ids, folder);
        return;
    }
    for (const TNewsMessage& m : missing)
        g->Messages().ApplyAction(m, maMarkForDownload);
    RepaintLists();
    // All part IDs are kept, not just the missing ones, so that the decode later covers the whole
    // set.
    PendingDecode_ = TPendingDecode{ids, folder};
    SetStatusText(
        QString("Downloading %1 to decode...")
            .arg(missing.size() == 1 ? QString("1 message") : QString("%1 messages").arg(missing.size())));
    Queue().DownloadMarked();
}

// Reloads each message by ID to read its current state; a message that cannot be loaded counts as
// not downloaded. Once every part is in, the decode starts. While the queue still holds articles
// it waits. With an empty queue and parts still missing, it reports them and drops the pending
// decode.
void TMain::ContinuePendingDecode() {
    if (!PendingDecode_ || Decoder_) return;
    std::vector<bool> downloaded;
    bool all = true;
    for (int32_t id : PendingDecode_->IDs) {
        const TNewsMessage m = TNewsMessage::Load(id);
        downloaded.push_back(m && m.Downloaded());
        all = all && downloaded.back();
    }
    if (all) {
        // The pending decode is cleared before the decode starts, so a later call cannot start it
        // a second time.
        const TPendingDecode pending = std::move(*PendingDecode_);
        PendingDecode_.reset();
        StartDecode(pending.IDs, pending.Folder);
        return;
    }
    // Articles still on their way: wait for them.
    if (Queue().ArticleCount() > 0) return;
    // The download is over and parts are still missing (the server no longer has them).
    SetStatusText(QString::fromStdString(
        DecodeSummary(NotDownloadedResult(downloaded), MessageLabels(PendingDecode_->IDs))));
    PendingDecode_.reset();
}

void TMain::StartDecode(const std::vector<int32_t>& ids, const QString& folder) {
    std::vector<TNewsMessage> list;
    for (int32_t id : ids)
        list.push_back(TNewsMessage::Load(id));
    if (!DecodeProgress_) DecodeProgress_ = new TDecodingProgress(this);
    DecodeProgress_->SetPosition(0);
    DecodeProgress_->show();
    SetStatusText("Decoding binary...");
    // The IDs are kept for DecodeDone, which labels the summary with them after the decoder is
    // gone.
    DecodeIDs_ = ids;
    Decoder_ = std::make_unique<TDecodeThread>(list, folder.toStdString());
    Decoder_->OnProgress = [this](int percent) {
        if (DecodeProgress_) DecodeProgress_->SetPosition(percent);
    };
    // OnDone only queues DecodeDone on this window's event loop, so DecodeDone runs in the thread
    // that owns the window rather than inside the decoder's callback.
    Decoder_->OnDone = [this](TDecodeThread&) {
        QMetaObject::invokeMethod(
            this, [this] { DecodeDone(); }, Qt::QueuedConnection);
    };
    Decoder_->Start();
}

// Joins the thread before reading its outcome and result. Both are copied out before Decoder_ is
// reset, because resetting destroys the decoder. After that, the outcome of each decoded file is
// recorded by path, the summary is shown, and any failure goes to the online error list.
void TMain::DecodeDone() {
    if (!Decoder_) return;
    Decoder_->Join();
    const TOutcome failure = Decoder_->RunOutcome();
    const std::string error = failure.UserText();
    const TBinaryDecodeResult result = Decoder_->Result();
    Decoder_.reset();
    if (DecodeProgress_) {
        DecodeProgress_->hide();
        DecodeProgress_->deleteLater();
    }
    for (const TDecodedFile& f : result.Files) {
        // A file with no path has nothing to key an outcome by.
        if (f.Path.empty()) continue;
        // Intact files lose any stale entry from an earlier decode, and damaged ones get their
        // outcome text. AttachmentOutcome reads this map.
        if (f.Intact())
            DecodeOutcomes_.erase(f.Path);
        else
            DecodeOutcomes_[f.Path] = DecodeOutcomeText(f);
    }
    SetStatusText(QString::fromStdString(DecodeSummary(result, MessageLabels(DecodeIDs_), error)));
    if (failure.Failed()) Online_->AddError(failure);
    // The focused message is shown again now that the outcomes have been updated.
    if (TNewsMessage m = FocusedMessage()) ShowMessage(m);
    CloseWhenIdle();
}

// Returns the outcome recorded by the last decode of this path, with control characters escaped.
// Otherwise it falls back to OutcomeOfName for the path.
QString TMain::AttachmentOutcome(const std::string& path) const {
    auto it = DecodeOutcomes_.find(path);
    return QString::fromStdString(it != DecodeOutcomes_.end() ? EscapeControls(it->second)
                                                              : std::string(OutcomeOfName(path)));
}

} // namespace tarnel::ui
