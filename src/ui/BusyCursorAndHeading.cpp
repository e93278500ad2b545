/*
 * Sets the application-wide wait cursor for the lifetime of a TBusyCursor, and builds bold, named
 * heading labels.
 */
#include "ui/BusyCursorAndHeading.h"

#include <QApplication>
#include <QLabel>

namespace tarnel::ui {

TBusyCursor::TBusyCursor() {
    // Override cursors stack, so each destructor removes only the cursor its own object set.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
    QApplication::restoreOverrideCursor();
}

QLabel* Heading(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

} // namespace tarnel::ui
