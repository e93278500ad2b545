// tarnel: the Qt program.

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/Log.h"
#include "store/DataModule.h"
#include "ui/MainForm.h"
#include "ui/QtDispatcher.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

using namespace tarnel;

int main(int argc, char** argv) {
    SetDebugRun(argc > 1 && IsDebugArgument(argv[1]));
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarnel 2");
    ui::InstallQtMainThread();

    std::string home;
    try {
        home = CreateHomeDir();
        OpenLog();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Tarnel 2", QString::fromStdString(e.what()));
        return 1;
    }

    int rc = 0;
    std::unique_ptr<TDM> dm;
    try {
        dm = std::make_unique<TDM>(home);
        if (!dm->CheckError().empty())
            QMessageBox::warning(nullptr, "Tarnel 2", QString::fromStdString(dm->CheckError()));
    } catch (const std::exception& e) {
        // A store that cannot be opened is left as it is; nothing can be shown without it.
        WriteLog(DescribeException(e));
        QMessageBox::critical(nullptr, "Tarnel 2", QString::fromStdString(e.what()));
        CloseLog();
        return 1;
    }

    {
        ui::TMain window;
        WriteLog("Tarnel started");
        window.show();
        rc = app.exec();
    }
    dm.reset();
    WriteLog("Tarnel terminated");
    FreeLangFile();
    CloseLog();
    return rc;
}
