/*
 * Builds a three-page option dialog on TOptionPages: a General page for the name, a Basic page run
 * by TCriteriaPage for the tests, and an Advanced page of flag check boxes. All of them are filled
 * from the TView held by reference, which must outlive the dialog. Validate checks the name and
 * the criteria page's error text, and Save writes every control back into that same view.
 */
#include "ui/ViewForm.h"

#include "app/TextUtils.h"
#include "organise/Views.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/CriteriaPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarnel::ui {

TViewOptions::TViewOptions(TView& view, QWidget* parent)
    : TOptionPages("ViewOptions", "View Options", parent), View_(view) {
    setProperty("helpPage", "views.htm");
    QWidget* general = AddPage("GeneralHeader", "General");
    auto* form = new QFormLayout;
    ViewName_ = new QLineEdit(general);
    ViewName_->setObjectName("ViewName");
    auto* nameLabel = new QLabel("View &Name:", general);
    nameLabel->setObjectName("ViewNameLabel");
    nameLabel->setBuddy(ViewName_);
    form->addRow(nameLabel, ViewName_);
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(Heading("GeneralLabel", "General settings of this view", general));
    generalLayout->addLayout(form);
    generalLayout->addStretch();

    // The criteria page is built on the Basic page; its Error and Read calls, below, supply the
    // checks and the values for all of the criteria.
    Criteria_ = std::make_unique<TCriteriaPage>(AddPage("BasicHeader", "Basic"),
                                                "Display messages that match these criteria");

    QWidget* advanced = AddPage("AdvancedHeader", "Advanced");
    auto* flags = new QVBoxLayout(advanced);
    flags->addWidget(Heading("AdvancedLabel", "Which messages of the group the view shows", advanced));
    auto box = [&](const char* name, const char* text) {
        auto* b = new QCheckBox(text, advanced);
        b->setObjectName(name);
        flags->addWidget(b);
        return b;
    };
    FullThread_ = box("FullThread", "Show the entire thread");
    UnreadOnly_ = box("UnreadOnly", "Show unread messages only");
    WatchedOnly_ = box("WatchedOnly", "Show watched messages only");
    DownloadedOnly_ = box("DownloadedOnly", "Downloaded messages only");
    // Kept with the view, but it selects nothing.
    BinaryOnly_ = box("BinaryOnly", "Show binary messages only");
    // Hidden but still filled and saved, so the view's stored value passes through a save
    // unchanged.
    BinaryOnly_->setVisible(false);
    flags->addStretch();
    Finish();

    Filling_ = true;
    ViewName_->setText(QString::fromStdString(view.Name()));
    Criteria_->Fill(view.Criteria());
    FullThread_->setChecked(view.FullThread());
    UnreadOnly_->setChecked(view.UnreadOnly());
    WatchedOnly_->setChecked(view.WatchedOnly());
    DownloadedOnly_->setChecked(view.DownloadedOnly());
    BinaryOnly_->setChecked(view.BinaryOnly());
    Filling_ = false;
    // The dialog takes its natural size, but never less than 600 by 360.
    resize(sizeHint().expandedTo(QSize(600, 360)));
}

TViewOptions::~TViewOptions() = default;

bool TViewOptions::Validate() {
    // Only the check trims the name: a name of spaces alone is refused, while Save stores the text
    // exactly as typed, spaces included.
    if (Trim(ViewName_->text().toStdString()).empty()) {
        Refuse(Lang("ViewNameError", "The view must have a name"));
        return false;
    }
    // The date message is passed in as the text to use for a range that ends before it starts; an
    // empty result means every criterion passed.
    const QString error =
        Criteria_->Error(Lang("ViewDateError", "The 'to' date cannot be less than the 'from' date"));
    if (!error.isEmpty()) Refuse(error);
    return error.isEmpty();
}

void TViewOptions::Save() {
    // The criteria are read once and their fields copied into the view one by one, together with
    // the name and the four flags.
    const TCriteriaSettings s = Criteria_->Read();
    View_.SetName(ViewName_->text().toStdString());
    View_.SetQueryString(s.QueryString);
    View_.SetFullThread(FullThread_->isChecked());
    View_.SetFromRegex(s.FromRegex);
    View_.SetSubjectRegex(s.SubjectRegex);
    View_.SetMessageRegex(s.MessageRegex);
    View_.SetDateRange(s.DateRange);
    View_.SetFromDate(s.FromDate);
    View_.SetToDate(s.ToDate);
    View_.SetBinaryOnly(BinaryOnly_->isChecked());
    View_.SetUnreadOnly(UnreadOnly_->isChecked());
    View_.SetWatchedOnly(WatchedOnly_->isChecked());
    View_.SetDownloadedOnly(DownloadedOnly_->isChecked());
}

} // namespace tarnel::ui
