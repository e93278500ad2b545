#pragma once

#include "model/OnlineEvents.h"
#include "nntp/OnlineQueue.h"

#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarnel::ui {

class TMain;
class TTwoValueProgress;

// The main window's side of the online work: the commands that feed the queue (headers, catching
// up, stopping), the timer that runs it, the queue panel, the two-valued progress in the status
// bar, the tray icon with its animation, and the receiver of the workers' reports (status bar,
// notices, error log), which the reading session passes on to it.
class TOnlineStatus : public QObject, public TOnlineEvents {
    Q_OBJECT
  public:
    explicit TOnlineStatus(TMain& window);
    ~TOnlineStatus() override;

    // Makes the queue panel, the progress bar, the timer and the tray icon (children of the
    // window), and the actions of the online commands.
    void CreateWidgets();
    void CreateActions();
    // Starts the timer (the end of the start-up) and stops it with the tray's animation.
    void Start();
    void Stop();

    QTreeWidget* QueueTree() const { return QueueTree_; }
    TTwoValueProgress* Progress() const { return Progress_; }
    QSystemTrayIcon* TrayIcon() const { return Tray_; }
    QMenu* TrayMenu() const { return TrayMenu_; }

    // The queue panel shows the queue again after the change given.
    void RefreshQueue(TQueueChange change);
    // A send run's progress, in the status bar and its item of the queue panel.
    void ShowSendProgress(const QString& text);

    // ---- Reports (main thread)
    void CountMessage(int count) override;
    void PanelMessage(const TPanelMessage& m) override;
    void ProgressMessage(const TProgressMessage& m) override;
    void RefreshMessage(TRefresh what, TNewsgroup* group) override;
    void QueueItemComplete(const TQueueItemComplete& m) override;
    void GroupUpdated(int groupID) override;
    void DownloadMarked(int serverID, int groupID) override;
    void StatusMessage(const TPanelMessage& m) override;
    void DeleteMarked(int serverID, int groupID) override;
    // Into the error log window; the detail into the log.
    void AddError(const TOutcome& failure) override;

  public slots:
    void GroupHeaders();
    void ServerHeaders();
    void AllHeaders();
    void CatchUpServer();
    void CatchupAll();
    void StopOnline();
    // The timer's tick (every 500 ms).
    void OnlineTick();

  private:
    void UpdateProgress();
    void UpdateTray();
    void ShowNotice(const QString& text);

    TMain& W_;
    QTreeWidget* QueueTree_ = nullptr;
    QTreeWidgetItem* SendItem_ = nullptr;
    TTwoValueProgress* Progress_ = nullptr;
    QSystemTrayIcon* Tray_ = nullptr;
    QMenu* TrayMenu_ = nullptr;
    QTimer* OnlineTimer_ = nullptr;
    QTimer* TrayTimer_ = nullptr;
    int TrayFrame_ = 0;
    bool FirstTickDone_ = false;
};

} // namespace tarnel::ui
