#pragma once

#include <QMainWindow>

class QLabel;

namespace tarnel::ui {

// The main window. For now it shows where the store lives; the folder tree, message lists and
// message pane come with their own work.
class TMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TMain(QWidget* parent = nullptr);

private:
    QLabel* Welcome_;
};

} // namespace tarnel::ui
