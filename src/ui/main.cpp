// tarnel: the Qt program.

#include "Version.h"
#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "store/DataModule.h"
#include "ui/FirstRunWizard.h"
#include "ui/FolderPanel.h"
#include "ui/Icons.h"
#include "ui/MainForm.h"
#include "ui/QtDispatcher.h"
#include "ui/SingleInstance.h"
#include "ui/StoreUpgradeProgress.h"
#include "ui/TipForm.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>
#include <string_view>

using namespace tarnel;

namespace {
constexpr const char* kKey = "\\Software\\Quarlstad\\Tarnel2";
}

int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    // Answered without a display, as the command-line program answers it.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("%s (build %s)\n", TARNEL_VERSION_TEXT, TARNEL_BUILD_VERSION);
        return 0;
    }
    SetDebugRun(argc > 1 && IsDebugArgument(argv[1]));
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarnel 2");
    QApplication::setDesktopFileName("tarnel");
    ui::InstallQtMainThread();

    std::string home;
    try {
        home = CreateHomeDir();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Tarnel 2", QString::fromStdString(UserReason(e)));
        return 1;
    }

    // One instance per user: a later start hands its argument (a news URL) to the running one.
    ui::TSingleInstance instance;
    const bool first = instance.Acquire();
    // The first argument is a news URL to open, or the switch DEBUG, which is no URL.
    if (argc > 1 && !IsDebugArgument(argv[1])) {
        try {
            TRegistry(home).WriteString(kKey, "PassedURL", argv[1]);
        } catch (const std::exception& e) {
            DebugOutput(DescribeException(e));
        }
    }
    if (!first) {
        if (argc > 1 && !ui::TSingleInstance::Wake()) {
            DebugOutput("tarnel: the running instance could not be reached");
            return 1;
        }
        return 0;
    }
    instance.Listen();

    try {
        OpenLog();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Tarnel 2", QString::fromStdString(UserReason(e)));
        return 1;
    }
    ui::SetUpIconTheme();
    QApplication::setWindowIcon(ui::TrayFrame(0));

    std::unique_ptr<TDM> dm;
    // A long upgrade of an older store shows how far it has come.
    ui::TStoreUpgradeProgress upgrade;
    TDM::SetUpgradeProgress([&upgrade](const std::string& what, int64_t done, int64_t total) {
        upgrade.Report(what, done, total);
    });
    try {
        dm = std::make_unique<TDM>(home);
        TDM::SetUpgradeProgress({});
        if (dm->CheckError().Failed())
            QMessageBox::warning(nullptr, "Tarnel 2", QString::fromStdString(dm->CheckError().UserText()));
    } catch (const std::exception& e) {
        // A store that cannot be opened is left as it is; nothing can be shown without it.
        WriteLog(DescribeException(e));
        QMessageBox::critical(nullptr, "Tarnel 2", QString::fromStdString(UserReason(e)));
        CloseLog();
        return 1;
    }

    // A password an earlier run kept in the options file moves into a keyring found since (the
    // accounts' passwords do so as the accounts load); reading it is what moves it.
    try {
        (void)Settings().SMTPPassword();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }

    bool goOn = true;
    const bool wizardRan = ui::IdentityCount() == 0;
    if (wizardRan) {
        TSettings& s = Settings();
        for (TSettingsList* list : {&s.MainToolbar(), &s.ViewToolbar(), &s.EditToolbar()}) {
            list->Reset();
            list->Save();
        }
        ui::TFirstRunWizard wizard;
        goOn = wizard.Execute();
    }

    int rc = 0;
    if (goOn) {
        QApplication::setApplicationDisplayName("Tarnel 2");
        ui::TMain window;
        QObject::connect(&instance, &ui::TSingleInstance::Woken, &window, [&window] {
            window.RestoreAction();
            window.FolderPanel().HandlePassedURL();
        });
        WriteLog("Tarnel started");
        window.show();
        ui::ShowTipAtStart(&window, wizardRan);
        rc = app.exec();
    }
    dm.reset();
    WriteLog("Tarnel terminated");
    FreeLangFile();
    CloseLog();
    return rc;
}
