#pragma once

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QString;

namespace tarnel::ui {

// The face of a long maintenance run (indexing, compacting): a status line, a progress bar, the
// list of actions done with their progress, and Start and Close buttons. The controls carry the
// object names the window tests and the language file know them by (StatusLabel, Progress,
// ActionList, Start, Close).
struct TActionListPanel {
    QLabel* Label = nullptr;
    QProgressBar* Progress = nullptr;
    QTreeWidget* Actions = nullptr;
    QPushButton* Start = nullptr;
    QPushButton* Close = nullptr;
};

// Builds the panel as the dialog's whole layout, the status line saying `prompt`.
TActionListPanel BuildActionListPanel(QDialog* dialog, const QString& prompt);

} // namespace tarnel::ui
