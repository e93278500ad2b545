/*
 * Builds the shared frame of every wizard: a page widget with a header band over its own content,
 * and a dialog that stacks pages above a row of Previous, Next and Cancel buttons. A derived
 * wizard makes its pages, for example with WizardPage and WizardText, and puts controls into each
 * page's Content(). It shows one page with ShowPage and implements Navigate, which the buttons
 * call with 1 for Next and 2 for Previous. Next first asks the current page's CanAdvance, so a
 * page can hold the user on it until its input is acceptable.
 */
#include "ui/Wizard.h"

#include "ui/BusyCursorAndHeading.h"
#include "ui/Icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarnel::ui {

TWizardChild::TWizardChild(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    auto* band = new QFrame(this);
    band->setObjectName("HeaderBand");
    band->setAutoFillBackground(true);
    QPalette p = band->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(p);
    // The band keeps a minimum height of 49 pixels, so it does not collapse when the subtitle is
    // short or empty.
    band->setMinimumHeight(49);
    auto* picture = new QLabel(band);
    picture->setObjectName("HeaderImage");
    // The picture is frame 0 of TrayFrame, drawn at 32 by 32, and sits top-right beside the texts.
    picture->setPixmap(TrayFrame(0).pixmap(32, 32));
    Title_ = Heading("TitleLabel", title, band);
    Subtitle_ = new QLabel(subtitle, band);
    Subtitle_->setObjectName("SubtitleLabel");
    Subtitle_->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Title_);
    texts->addWidget(Subtitle_);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(12, 6, 12, 6);
    // Stretch 1 gives the title and subtitle column all the spare width, so the picture keeps only
    // its own size.
    bandLayout->addLayout(texts, 1);
    bandLayout->addWidget(picture, 0, Qt::AlignTop);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    Content_ = new QVBoxLayout;
    Content_->setContentsMargins(24, 12, 24, 12);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(band);
    layout->addWidget(rule);
    // Stretch 1 lets the content take all height left below the band and the rule.
    layout->addLayout(Content_, 1);
}

TWizardBase::TWizardBase(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    Host_ = new QWidget(this);
    Host_->setObjectName("HostPanel");
    // The stacked layout is owned by Host_ and found again through Host_->layout() in ShowPage, so
    // it needs no member of its own.
    new QStackedLayout(Host_);
    Previous_ = new QPushButton("Previous", this);
    Previous_->setObjectName("PreviousButton");
    Previous_->setAutoDefault(false);
    Next_ = new QPushButton("Next", this);
    Next_->setObjectName("NextButton");
    // Next is the default button, so Enter advances; Previous and Cancel have auto-default turned
    // off so focus on them does not take Enter over.
    Next_->setDefault(true);
    Cancel_ = new QPushButton("Cancel", this);
    Cancel_->setObjectName("CancelButton");
    Cancel_->setAutoDefault(false);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(9, 6, 9, 9);
    buttons->addStretch(1);
    buttons->addWidget(Previous_);
    buttons->addWidget(Next_);
    buttons->addSpacing(8);
    buttons->addWidget(Cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Host_, 1);
    layout->addWidget(rule);
    layout->addLayout(buttons);
    setMinimumSize(445, 315);
    connect(Next_, &QPushButton::clicked, this, [this] {
        // With no page shown yet, Current_ is null and Next navigates at once; otherwise a page
        // whose CanAdvance returns false keeps the wizard where it is.
        if (Current_ && !Current_->CanAdvance()) return;
        Navigate(1);
    });
    connect(Previous_, &QPushButton::clicked, this, [this] { Navigate(2); });
    connect(Cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TWizardBase::ShowPage(TWizardChild* page) {
    auto* stack = static_cast<QStackedLayout*>(Host_->layout());
    // A page is added to the stack only the first time it is shown, so showing it again just
    // brings it to the front.
    if (stack->indexOf(page) < 0) stack->addWidget(page);
    stack->setCurrentWidget(page);
    Current_ = page;
}

bool TWizardBase::Execute() {
    return exec() == QDialog::Accepted;
}

TWizardChild* WizardPage(QWidget* parent, const char* name, const QString& title, const QString& subtitle) {
    auto* page = new TWizardChild(title, subtitle, parent);
    page->setObjectName(name);
    return page;
}

QLabel* WizardText(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace tarnel::ui
