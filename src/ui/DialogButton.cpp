/*
 * Makes a parent-owned push button, named for lookup, with auto-default switched off.
 */
#include "ui/DialogButton.h"

#include <QPushButton>

namespace tarnel::ui {

QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace tarnel::ui
