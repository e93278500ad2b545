#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tarnel::ui {

// Shows the wait cursor for the life of the object: over a step that keeps the window busy
// (loading a list, deleting an account), and taken back however the step ends.
class TBusyCursor {
  public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// A bold label, named for tests and translation: the heading over a page of an options dialog,
// the title of a wizard page.
QLabel* Heading(const char* name, const QString& text, QWidget* parent);

} // namespace tarnel::ui
