#pragma once

class QWidget;

namespace tarnel::ui {

// Applies the language file to a window. The section is the window's objectName; the window title
// comes from the key "FormCaption". Every child with an objectName N is translated by its kind:
// buttons, check boxes and radio buttons take key N as text and N + "_Hint" as tool tip; labels
// take key N with \r and \n turned into line breaks; group boxes take key N as title; actions take
// key N as text and N + "_Hint" as tool tip. A missing key keeps the current text. Other controls
// are left alone.
void TranslateForm(QWidget* window);

} // namespace tarnel::ui
