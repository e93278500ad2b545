#pragma once

#include <QString>

class QWidget;

namespace tarnel::ui {

// A modal one-line input dialog: the prompt above an edit (at most 255 characters) holding the
// text, fully selected, with "OK" (default) and "Cancel". On OK the text takes the edited value
// and the result is true; on Cancel the text is left unchanged.
bool InputText(const QString& caption, const QString& prompt, QString& text, QWidget* parent = nullptr);
// As above, but the edit starts with defaultText instead of the text's own value.
bool InputText(const QString& caption, const QString& prompt, const QString& defaultText, QString& text,
               QWidget* parent = nullptr);

} // namespace tarnel::ui
