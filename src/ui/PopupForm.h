#pragma once

#include <QWidget>

class QTextEdit;
class QTimer;

namespace tarnel::ui {

// The notice window: a small tool window in the corner of the screen above the panel, shown
// without taking the focus, that gathers notices for ten seconds after the last one.
class TPopup : public QWidget {
    Q_OBJECT
  public:
    explicit TPopup(QWidget* parent = nullptr);

    // Appends the text as a new line, shows the window and restarts its timer.
    void ShowNotice(const QString& text);
    bool Showing() const { return Showing_; }
    QString Text() const;
    // The timer's end: hide, forget the text.
    void Expire();

  private:
    void Place();

    QTextEdit* Text_;
    QTimer* Timer_;
    bool Showing_ = false;
};

} // namespace tarnel::ui
