/*
 * Builds and reads the criteria page shared by views and filters: three pattern lines, each with
 * its regex box, and a date range with the box that enables it. Fill copies settings into the
 * controls and Read copies them back. The three patterns are split from and joined into one query
 * string. Error checks what Read would return before it is saved.
 */
#include "ui/CriteriaPage.h"

#include "ui/BusyCursorAndHeading.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarnel::ui {

QDateTime ToQDateTime(TDateTime value) {
    // Both conversions pass through whole seconds since the epoch.
    return QDateTime::fromSecsSinceEpoch(ToTimeT(value));
}

TDateTime FromQDateTime(const QDateTime& value) {
    return FromTimeT(static_cast<std::time_t>(value.toSecsSinceEpoch()));
}

TCriteriaPage::TCriteriaPage(QWidget* page, const QString& heading) {
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading("BasicLabel", heading, page));

    auto* grid = new QGridLayout;
    int row = 0;
    // Each call fills the two member pointers passed by reference and takes two grid rows: the
    // label with its edit, then the box under the edit.
    auto pattern = [&](const char* edit, const char* label, const char* text, const char* box,
                       const char* boxText, QLineEdit*& e, QCheckBox*& b) {
        e = new QLineEdit(page);
        e->setObjectName(edit);
        auto* l = new QLabel(text, page);
        l->setObjectName(label);
        l->setBuddy(e);
        b = new QCheckBox(boxText, page);
        b->setObjectName(box);
        grid->addWidget(l, row, 0);
        // row advances after each add, so the sender takes rows 0 and 1, the subject rows 2 and 3,
        // and the message rows 4 and 5.
        grid->addWidget(e, row++, 1, 1, 3);
        grid->addWidget(b, row++, 1, 1, 3);
    };
    pattern("FromFilter", "FromLabel", "&Sender:", "FromRegex", "Match sender using a regular expression.",
            FromFilter_, FromRegex_);
    pattern("SubjectFilter", "SubjectLabel", "S&ubject:", "SubjectRegex",
            "Match subject using a regular expression.", SubjectFilter_, SubjectRegex_);
    pattern("MessageFilter", "MessageLabel", "&Message:", "MessageRegex",
            "Match message using a regular expression.", MessageFilter_, MessageRegex_);

    auto date = [&](const char* name) {
        auto* d = new QDateTimeEdit(page);
        d->setObjectName(name);
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd HH:mm");
        return d;
    };
    DateFrom_ = date("DateFrom");
    DateTo_ = date("DateTo");
    auto* fromLabel = new QLabel("&From:", page);
    fromLabel->setObjectName("DateFromLabel");
    fromLabel->setBuddy(DateFrom_);
    auto* toLabel = new QLabel("&To:", page);
    toLabel->setObjectName("DateToLabel");
    toLabel->setBuddy(DateTo_);
    grid->addWidget(fromLabel, row, 0);
    grid->addWidget(DateFrom_, row, 1);
    // The two dates share row 6: From in column 1, then the To label right-aligned in column 2 and
    // its edit in column 3; the stretch on columns 1 and 3 splits the width between the two edits.
    grid->addWidget(toLabel, row, 2, Qt::AlignRight);
    grid->addWidget(DateTo_, row++, 3);
    EnableDate_ = new QCheckBox("Enable date range checking.", page);
    EnableDate_->setObjectName("EnableDate");
    // The enable box goes on row 7 and spans the width under both dates.
    grid->addWidget(EnableDate_, row++, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    layout->addStretch();
}

void TCriteriaPage::Fill(const TCriteriaSettings& s) {
    const auto lines = SplitQueryString(s.QueryString);
    for (auto [edit, text] : {std::pair{FromFilter_, &lines.From}, std::pair{SubjectFilter_, &lines.Subject},
                              std::pair{MessageFilter_, &lines.Body}})
        if (!text->empty()) edit->setText(QString::fromStdString(*text));
    FromRegex_->setChecked(s.FromRegex);
    SubjectRegex_->setChecked(s.SubjectRegex);
    MessageRegex_->setChecked(s.MessageRegex);
    EnableDate_->setChecked(s.DateRange);
    DateFrom_->setDateTime(ToQDateTime(s.FromDate));
    DateTo_->setDateTime(ToQDateTime(s.ToDate));
}

QString TCriteriaPage::Error(const QString& dateError) const {
    // The date order is checked even when the range box is off.
    if (From() > To()) return dateError;
    // Otherwise the pattern check is left to CriteriaError, run on a fresh Read.
    return QString::fromStdString(CriteriaError(Read()));
}

TCriteriaSettings TCriteriaPage::Read() const {
    TCriteriaSettings s;
    // The lines are joined in sender, subject, message order, the same order Fill reads back as
    // From, Subject and Body.
    s.QueryString = JoinQueryString({FromFilter_->text().toStdString(), SubjectFilter_->text().toStdString(),
                                     MessageFilter_->text().toStdString()});
    s.FromRegex = FromRegex_->isChecked();
    s.SubjectRegex = SubjectRegex_->isChecked();
    s.MessageRegex = MessageRegex_->isChecked();
    s.DateRange = EnableDate_->isChecked();
    s.FromDate = FromQDateTime(DateFrom_->dateTime());
    s.ToDate = FromQDateTime(DateTo_->dateTime());
    return s;
}

QDateTime TCriteriaPage::From() const {
    return DateFrom_->dateTime();
}

QDateTime TCriteriaPage::To() const {
    return DateTo_->dateTime();
}

} // namespace tarnel::ui
