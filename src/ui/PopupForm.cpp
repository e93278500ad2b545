/*
 * Builds the notice window as a read-only text box filling a tool window that stays on top and
 * never takes the focus, and runs its life on one single-shot timer. ShowNotice appends a line,
 * scrolls to it, moves the window to the bottom-right corner of the primary screen's free area and
 * restarts the timer, so a burst of notices keeps the window up. Expire, run by the timer, hides
 * the window and clears the text, so the next notice starts on an empty box.
 */
#include "ui/PopupForm.h"

#include "ui/TranslateForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnel::ui {

TPopup::TPopup(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName("Popup");
    setWindowTitle("Tarnel Notification");
    setAttribute(Qt::WA_ShowWithoutActivating);
    Text_ = new QTextEdit(this);
    Text_->setObjectName("Notices");
    Text_->setReadOnly(true);
    Text_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Text_);
    resize(303, 90);
    Timer_ = new QTimer(this);
    Timer_->setSingleShot(true);
    Timer_->setInterval(10000);
    connect(Timer_, &QTimer::timeout, this, &TPopup::Expire);
    TranslateForm(this);
}

void TPopup::Place() {
    // The corner of the screen's free area, which lies beside the desktop's panel.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // QRect's right() and bottom() are the last pixels inside the area, hence the +1: the frame's
    // right and bottom edges then land exactly on them.
    move(area.right() - frame.width() + 1, area.bottom() - frame.height() + 1);
}

void TPopup::ShowNotice(const QString& text) {
    Text_->append(text);
    Text_->verticalScrollBar()->setValue(Text_->verticalScrollBar()->maximum());
    Place();
    show();
    raise();
    Showing_ = true;
    Timer_->start();
}

QString TPopup::Text() const {
    return Text_->toPlainText();
}

void TPopup::Expire() {
    hide();
    Showing_ = false;
    Text_->clear();
}

} // namespace tarnel::ui
