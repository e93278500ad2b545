/*
 * Builds the controls of a maintenance-run dialog and returns pointers to them in a
 * TActionListPanel. Every widget is created with the dialog as its Qt parent, which owns it. The
 * dialog's top-level layout stacks the status line, the progress bar, the action list and a
 * right-aligned row holding Start and Close.
 */
#include "ui/ActionListPanel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

TActionListPanel BuildActionListPanel(QDialog* dialog, const QString& prompt) {
    TActionListPanel p;
    p.Label = new QLabel(prompt, dialog);
    p.Label->setObjectName("StatusLabel");
    p.Progress = new QProgressBar(dialog);
    p.Progress->setObjectName("Progress");
    p.Actions = new QTreeWidget(dialog);
    p.Actions->setObjectName("ActionList");
    p.Actions->setRootIsDecorated(false);
    p.Actions->setHeaderLabels({"Action", "Progress"});
    // The action column takes the spare width, while the progress column stays as wide as its
    // contents.
    p.Actions->header()->setStretchLastSection(false);
    p.Actions->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    p.Actions->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    p.Start = new QPushButton("&Start", dialog);
    p.Start->setObjectName("Start");
    p.Close = new QPushButton("Close", dialog);
    p.Close->setObjectName("Close");
    auto* buttons = new QHBoxLayout;
    // The stretch pushes Start and Close to the right edge.
    buttons->addStretch();
    buttons->addWidget(p.Start);
    buttons->addWidget(p.Close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(p.Label);
    layout->addWidget(p.Progress);
    // Stretch factor 1 gives the action list all extra height when the dialog grows.
    layout->addWidget(p.Actions, 1);
    layout->addLayout(buttons);
    return p;
}

} // namespace tarnel::ui
