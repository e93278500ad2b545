#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace tarnel::ui {

// A push button of a dialog, named for tests and translation, that Enter does not press unless
// it is made the default.
QPushButton* DialogButton(QWidget* parent, const char* name, const QString& text);

} // namespace tarnel::ui
