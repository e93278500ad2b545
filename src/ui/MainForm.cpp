#include "ui/MainForm.h"

#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/Log.h"

#include "nntp/Servers.h"
#include "ui/AccountsForm.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace tarnel::ui {

TMain::TMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Main");
    setWindowTitle(QString::fromStdString(LangString("Main", "FormCaption", "Tarnel 2")));
    WriteLog("Tarnel 2 is initializing...");
    Servers_ = std::make_unique<TServers>();

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName("FileMenu");
    QAction* exit = file->addAction(tr("E&xit"), this, &QWidget::close);
    exit->setObjectName("ExitAction");
    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    tools->setObjectName("ToolsMenu");
    QAction* accounts = tools->addAction(tr("&Accounts..."), this, &TMain::ShowAccounts);
    accounts->setObjectName("Accounts");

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

TMain::~TMain() = default;

void TMain::ShowAccounts() {
    TAccounts dialog(*Servers_, this);
    dialog.exec();
}

} // namespace tarnel::ui
