/*
 * Queues error texts and moves them into a word-wrapping list one per second, using a timer
 * started in the constructor, so a burst of errors appears at a steady pace. Each text moved shows
 * the window again if it is hidden, unless SuppressErrorLog is set, and the list is never cleared.
 */
#include "ui/ErrorLogForm.h"

#include "app/Settings.h"
#include "ui/TranslateForm.h"

#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnel::ui {

TErrorLog::TErrorLog(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("ErrorLog");
    setProperty("helpPage", "errorlog.htm");
    setWindowTitle("Error Log");
    List_ = new QListWidget(this);
    List_->setObjectName("ListBox1");
    List_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(List_);
    resize(448, 135);
    Timer_ = new QTimer(this);
    Timer_->setObjectName("ErrorTimer");
    Timer_->setInterval(1000);
    connect(Timer_, &QTimer::timeout, this, &TErrorLog::Tick);
    Timer_->start();
    TranslateForm(this);
}

void TErrorLog::AddError(const QString& text) {
    Queue_.append(text);
}

QStringList TErrorLog::Shown() const {
    QStringList texts;
    for (int i = 0; i < List_->count(); ++i)
        texts.append(List_->item(i)->text());
    return texts;
}

// Only one queued text moves per tick: five errors added at once take five seconds to all appear.
void TErrorLog::Tick() {
    if (Queue_.isEmpty()) return;
    List_->addItem(Queue_.takeFirst());
    List_->scrollToBottom();
    if (!Settings().SuppressErrorLog() && !isVisible()) show();
}

} // namespace tarnel::ui
