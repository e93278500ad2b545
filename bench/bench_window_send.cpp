// The main window while it sends a large message to a real news server (INN on loopback), in an
// offscreen window of 1280 x 800: the editor's "Send message" with an attachment of many parts
// (yEnc, 500 KiB of input per part), posted by the window's worker. The time to the end, the rate
// of input, and how the main thread kept up meanwhile (the longest time it did not come round to
// a 2 ms timer, and how often that took longer than 100 ms); also how long opening the editor and
// the send action itself held the main thread. Needs INN (Debian package inn2) and root, as the
// INN tests do.

#include "WindowStalls.h"
#include "app/FileUtils.h"
#include "app/Settings.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/Identities.h"
#include "model/Servers.h"
#include "store/DataModule.h"
#include "support/InnServer.h"
#include "ui/EditMessageForm.h"
#include "ui/FolderPanel.h"
#include "ui/MainForm.h"
#include "ui/QtDispatcher.h"
#include "ui/SpellEdit.h"
#include "ui/Writing.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using Clock = std::chrono::steady_clock;
using bench::TStalls;
using bench::WatchMainThread;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 100;
    TInnServer* inn = TInnServer::Instance();
    if (!inn) {
        std::printf("skipped: %s\n", TInnServer::SkipReason().c_str());
        return 0;
    }
    const std::string group = "bench.binaries.send.p" + std::to_string(getpid());
    inn->NewGroup(group);

    TTempDir dir;
    const std::string home = dir.Path() + "home/";
    std::filesystem::create_directories(home);
    setenv("TARNEL_HOME", home.c_str(), 1);
    const std::string file = dir.Path() + "attachment.bin";
    {
        std::string chunk(1 << 20, '\0');
        std::mt19937_64 rng(5);
        std::ofstream out(file, std::ios::binary);
        for (size_t m = 0; m < megabytes; ++m) {
            for (size_t i = 0; i + 8 <= chunk.size(); i += 8) {
                const uint64_t v = rng();
                std::memcpy(&chunk[i], &v, 8);
            }
            out << chunk;
        }
    }
    QApplication app(argc, argv);
    ui::InstallQtMainThread();
    TDM dm(home);
    TSettings& s = Settings();
    s.SetCheckDefault(false);
    s.SetConfirmExit(false);
    s.SetAttachmentType(3);
    s.SetSplitAttachments(true);
    s.SetSplitSize(500);
    {
        TIdentities ids;
        TIdentity& me = ids.AddIdentity("bench");
        me.SetEMail("bench@example.org");
        me.SetDisplayName("Bench");
        ids.MakeDefault(me);
        TServers servers;
        TServer& server = servers.Add("127.0.0.1");
        server.SetNNTPPort(inn->PlainPort());
        server.SetNNTPTimeout(60);
        server.SetNNTPLogin(TLoginMode::NormalLogin);
        server.SetNNTPUsername(inn->Username());
        server.SetNNTPPassword(inn->Password());
        server.Newsgroups().Subscribe(group);
    }

    ui::TMain window;
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    window.FolderPanel().SelectGroup(window.Servers().Item(0).Newsgroups().Find(group));

    QElapsedTimer held;
    held.start();
    window.Action("CreateNewMessage")->trigger();
    const qint64 opening = held.elapsed();
    ui::TEditMessage* editor = window.Writing().Editors().first();
    editor->findChild<QLineEdit*>("Subject")->setText("A large attachment");
    editor->MessageText()->setPlainText("The measurements.");
    editor->AddAttachments({QString::fromStdString(file)});
    QApplication::processEvents();
    held.restart();
    editor->Action("SendNow")->trigger();
    const qint64 sending = held.elapsed();
    const TStalls run = WatchMainThread([&] { return !window.Writing().Sending(); });
    const bool sent = TFolder(kSentItemsFolder).Count() == 1 && window.Writing().LastSendError().isEmpty();
    std::printf("opening the editor held the main thread %lld ms; \"Send message\" %lld ms\n",
                static_cast<long long>(opening), static_cast<long long>(sending));
    std::printf("sent %zu MB in parts of 500 KiB to INN in %.2f s (%.0f MB/s of input); the window's "
                "longest stall %.0f ms, stalls over 100 ms: %d%s\n",
                megabytes, run.Seconds, static_cast<double>(megabytes) / run.Seconds, run.Longest,
                run.Over100, sent ? "" : " (NOT SENT)");
    std::printf("goal: the window answers within 100 ms all along\n");
    window.close();
    return sent ? 0 : 1;
}
