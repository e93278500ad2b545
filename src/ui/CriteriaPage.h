#pragma once

#include "organise/MessageCriteria.h"

#include <QDateTime>
#include <QString>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QWidget;

namespace tarnel::ui {

// The page of a view's or a filter's tests: the sender, subject and message patterns, each with
// its regular-expression box, and the date range with its box.
class TCriteriaPage {
  public:
    // Builds the controls on the page under the heading.
    TCriteriaPage(QWidget* page, const QString& heading);

    // The patterns are set only for lines that exist and are not empty.
    void Fill(const TCriteriaSettings& settings);
    // The patterns (three lines), the regex boxes, the range and its dates; the state flags off.
    TCriteriaSettings Read() const;
    QDateTime From() const;
    QDateTime To() const;
    // Why the settings cannot be saved: dateError for a range that ends before it starts, else
    // the first pattern that does not compile, with the reason; empty when they can.
    QString Error(const QString& dateError) const;

  private:
    QLineEdit *FromFilter_, *SubjectFilter_, *MessageFilter_;
    QCheckBox *FromRegex_, *SubjectRegex_, *MessageRegex_, *EnableDate_;
    QDateTimeEdit *DateFrom_, *DateTo_;
};

// A stored date and time (local) and back.
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDateTime(const QDateTime& value);

} // namespace tarnel::ui
