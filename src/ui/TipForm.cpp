/*
 * The Tip of the Day dialog. It reads the non-empty lines of tips.dat in the program folder and
 * shows one at a time, chosen by a 1-based number Current_ that is 0 when there are no tips. The
 * settings hold where to resume and whether to show the dialog at startup. Closing through done
 * stores the number of the tip after the one shown, so the next opening shows a new tip.
 * ShowTipAtStart opens the dialog once the event loop runs.
 */
#include "ui/TipForm.h"

#include "app/Folders.h"
#include "app/Settings.h"
#include "ui/DialogButton.h"
#include "ui/TranslateForm.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

QStringList ReadTips() {
    // A missing or unreadable file gives no tips, and the dialog then says that none are
    // installed.
    QFile file(QString::fromStdString(ProgramDir()) + "tips.dat");
    QStringList tips;
    if (!file.open(QIODevice::ReadOnly)) return tips;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString tip = line.trimmed();
        if (!tip.isEmpty()) tips << tip;
    }
    return tips;
}

} // namespace

TTipForm::TTipForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TipForm");
    setWindowTitle("Tip of the Day");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setProperty("helpPage", "contents.htm");

    auto* heading = new QLabel("Did You Know...", this);
    heading->setObjectName("Heading");
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    heading->setFont(bold);
    Counter_ = new QLabel(this);
    Counter_->setObjectName("TipNumber");
    View_ = new QTextBrowser(this);
    View_->setObjectName("TipView");
    // Links in a tip are not followed, so the browser stays on the tip.
    View_->setOpenLinks(false);
    View_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    View_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A fixed white ground with black text keeps the tips' HTML readable whatever palette the
    // theme sets.
    View_->setStyleSheet("QTextBrowser { background: white; color: black; }");
    ShowOnStartup_ = new QCheckBox("Show on startup", this);
    ShowOnStartup_->setObjectName("ShowOnStartup");
    ShowOnStartup_->setChecked(Settings().ShowTip());
    // A toggle is saved at once, and done saves the box's state again when the dialog closes.
    connect(ShowOnStartup_, &QCheckBox::toggled, this, [](bool on) { Settings().SetShowTip(on); });
    QPushButton* previous = DialogButton(this, "PreviousTip", "&Previous Tip");
    QPushButton* next = DialogButton(this, "NextTip", "&Next Tip");
    QPushButton* close = DialogButton(this, "Close", "Close");
    close->setDefault(true);
    connect(previous, &QPushButton::clicked, this, &TTipForm::PreviousTip);
    connect(next, &QPushButton::clicked, this, &TTipForm::NextTip);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(heading, 1);
    top->addWidget(Counter_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ShowOnStartup_, 1);
    buttons->addWidget(previous);
    buttons->addWidget(next);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(View_, 1);
    layout->addLayout(buttons);
    resize(460, 260);

    TranslateForm(this);
    Tips_ = ReadTips();
    // A stored number past the last tip (the file may have shrunk) starts again at the first.
    const int stored = Settings().CurrentTip();
    // Example: with 10 tips, a stored 12 or 0 gives 1, and a stored 4 gives 4.
    Current_ = Tips_.isEmpty() ? 0 : (stored >= 1 && stored <= Tips_.size() ? stored : 1);
    // With a single tip, Previous and Next would both show the same one, so both are disabled.
    previous->setEnabled(Tips_.size() > 1);
    next->setEnabled(Tips_.size() > 1);
    ShowTip();
}

TTipForm::~TTipForm() {
    // After done this writes the number done already advanced and stored, so the same value is
    // written again.
    if (Current_ > 0) Settings().SetCurrentTip(Current_);
}

void TTipForm::ShowTip() {
    // Current_ is 0 only when no tips were read.
    if (Current_ == 0) {
        View_->setHtml("<html><body><p>No tips are installed.</p></body></html>");
        Counter_->setText("Tip 0/0");
        return;
    }
    // The tips are the program's own file: HTML fragments shown as they are.
    View_->setHtml("<html><head></head><body>" + Tips_.at(Current_ - 1) + "</body></html>");
    Counter_->setText(QString("Tip %1/%2").arg(Current_).arg(Tips_.size()));
}

void TTipForm::NextTip() {
    if (Tips_.isEmpty()) return;
    // Wraps from the last tip to the first. Example: with 5 tips, 5 becomes 5 % 5 + 1 = 1, and 2
    // becomes 3.
    Current_ = Current_ % static_cast<int>(Tips_.size()) + 1;
    ShowTip();
}

void TTipForm::PreviousTip() {
    if (Tips_.isEmpty()) return;
    // Going back from the first tip wraps to the last. Example: with 5 tips, 1 becomes 5.
    Current_ = Current_ == 1 ? static_cast<int>(Tips_.size()) : Current_ - 1;
    ShowTip();
}

void TTipForm::done(int result) {
    // The next opening shows the tip after this one.
    if (!Tips_.isEmpty()) {
        // The same step as NextTip, stored but not shown. Example: closing on tip 5 of 5 stores 1.
        Current_ = Current_ % static_cast<int>(Tips_.size()) + 1;
        Settings().SetCurrentTip(Current_);
    }
    Settings().SetShowTip(ShowOnStartup_->isChecked());
    QDialog::done(result);
}

void ShowTipAtStart(QWidget* mainWindow, bool wizardRan) {
    // The tip is not shown after the wizard has run, nor when Show on startup is unticked.
    if (wizardRan || !Settings().ShowTip()) return;
    // A zero-delay timer holds the dialog back until the event loop runs, after the caller
    // returns. With mainWindow as the context, the call is dropped if that window is destroyed
    // first. The dialog then runs modally with mainWindow as its parent.
    QTimer::singleShot(0, mainWindow, [mainWindow] {
        TTipForm tip(mainWindow);
        tip.exec();
    });
}

} // namespace tarnel::ui
