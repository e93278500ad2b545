#pragma once

// What a window benchmark runs in: an offscreen application over a store in a home folder of its
// own, and the helpers to fill that store and show the main window.

#include "app/FileUtils.h"
#include "app/Settings.h"
#include "store/DataModule.h"
#include "store/Table.h"
#include "ui/MainForm.h"
#include "ui/QtDispatcher.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tarnel::bench {

// The offscreen platform, a home folder in a temporary folder (TARNEL_HOME), the application with
// its main-thread dispatcher, the store, and neither the default-newsreader nor the exit question.
// Made first thing in main; the temporary folder goes when it is destroyed.
class TWindowBench {
  public:
    TWindowBench(int& argc, char** argv) : Home_(MakeHome(Dir_)), App_(argc, argv) {
        ui::InstallQtMainThread();
        Store_ = std::make_unique<TDM>(Home_);
        Settings().SetCheckDefault(false);
        Settings().SetConfirmExit(false);
    }
    TDM& Store() { return *Store_; }

  private:
    static std::string MakeHome(const TTempDir& dir) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const std::string home = dir.Path() + "home/";
        std::filesystem::create_directories(home);
        setenv("TARNEL_HOME", home.c_str(), 1);
        return home;
    }

    TTempDir Dir_;
    std::string Home_;
    QApplication App_;
    std::unique_ptr<TDM> Store_;
};

// An article stored as downloaded and read: its header row and its whole text as the body.
struct TStoredArticle {
    int64_t Number = 0; // the server's article number, also its download number
    std::string MessageID, Subject, Date;
    int64_t Lines = 0;
    std::string Headers, Text;
};

inline int32_t StoreArticle(int32_t groupID, const TStoredArticle& a) {
    return static_cast<int32_t>(
        TTable::Insert("newsmessages", {{"GroupID", int64_t(groupID)},
                                        {"ServerID", a.Number},
                                        {"DownloadMessageID", a.Number},
                                        {"MessageID", a.MessageID},
                                        {"Subject", a.Subject},
                                        {"From", std::string("Writer <w@example.org>")},
                                        {"Date", a.Date},
                                        {"Lines", a.Lines},
                                        {"Read", true},
                                        {"Downloaded", true},
                                        {"Headers", a.Headers},
                                        {"Body", a.Text},
                                        {"SavedRaw", false}}));
}

// The main window at 1280 x 800, shown and painted once.
inline void ShowWindow(ui::TMain& window) {
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
}

} // namespace tarnel::bench
