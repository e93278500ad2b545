#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QTimer;

namespace tarnel::ui {

// The error log window: texts queued by AddError move into its list one a second, and the window
// shows itself (unless the option SuppressErrorLog is set). Closing it only hides it; the list
// keeps every text of the run.
class TErrorLog : public QDialog {
    Q_OBJECT
  public:
    explicit TErrorLog(QWidget* parent = nullptr);

    void AddError(const QString& text);
    // The texts shown so far.
    QStringList Shown() const;
    int Pending() const { return Queue_.size(); }
    // One tick of the timer (the timer calls it every second).
    void Tick();

  private:
    QListWidget* List_;
    QTimer* Timer_;
    QStringList Queue_;
};

} // namespace tarnel::ui
