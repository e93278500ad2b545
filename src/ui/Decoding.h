#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {
class TDecodeThread;
} // namespace tarnel

namespace tarnel::ui {

class TDecodingProgress;
class TMain;

// The main window's "Decode attachments": which messages, into which folder (asked, or the single
// attachment folder), downloading the parts that are not yet here first (the queue's completions
// move a waiting decode on), the decode job with its progress window, and what came of each file.
class TDecoding : public QObject {
    Q_OBJECT
  public:
    explicit TDecoding(TMain& window);
    ~TDecoding() override;

    bool Decoding() const { return Decoder_ != nullptr; }
    // Asks for the folder the decode action writes to, starting in the folder given (unless the
    // option SingleAttachmentDirectory names one); empty when the user cancelled. Tests answer it;
    // unset, a folder dialog asks.
    std::function<QString(const QString& start)> ChooseDecodeFolder;
    // Where that question starts: the folder chosen last time, else the option
    // AttachmentDirectory, else the home folder.
    QString DecodeStartFolder() const;
    // What came of a decoded file, for the attachment list: the outcome of this run's decode when
    // the file is not whole and intact, else what its name says ("incomplete", "corrupt", nothing).
    QString AttachmentOutcome(const std::string& path) const;
    // Articles arrived: a decode waiting for its parts goes on (or says what is missing).
    void ContinuePendingDecode();
    // Online work was stopped: a decode waiting for its parts is given up, and says so.
    void StopPending();
    // Waits for a decode on its way (finish-up), running only posted tasks.
    void WaitForDecode();

  public slots:
    void DecodeBinary();

  private:
    QString DecodeFolder();
    void StartDecode(const std::vector<int32_t>& ids, const QString& folder);
    void DecodeDone();

    struct TPendingDecode {
        std::vector<int32_t> IDs;
        QString Folder;
    };
    TMain& W_;
    std::unique_ptr<TDecodeThread> Decoder_;
    std::vector<int32_t> DecodeIDs_; // the messages of the decode running
    std::optional<TPendingDecode> PendingDecode_;
    std::map<std::string, std::string> DecodeOutcomes_; // path -> outcome, files not intact
    QPointer<TDecodingProgress> DecodeProgress_;
};

} // namespace tarnel::ui
