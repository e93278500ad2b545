#include "ui/MainForm.h"

#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/Log.h"

#include <QLabel>
#include <QStatusBar>

namespace tarnel::ui {

TMain::TMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Main");
    setWindowTitle(QString::fromStdString(LangString("Main", "FormCaption", "Tarnel 2")));
    WriteLog("Tarnel 2 is initializing...");
    Welcome_ = new QLabel(this);
    Welcome_->setObjectName("WelcomeLabel");
    Welcome_->setAlignment(Qt::AlignCenter);
    Welcome_->setText(QString("<h2>Tarnel 2</h2><p>Store: %1</p>").arg(QString::fromStdString(CreateHomeDir()).toHtmlEscaped()));
    setCentralWidget(Welcome_);
    statusBar()->setObjectName("StatusBar");
    statusBar()->showMessage("Ready");
    resize(900, 600);
    WriteLog("Finished initialization");
}

} // namespace tarnel::ui
