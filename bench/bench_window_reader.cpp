// Reading messages one after another in the main window against a real news server (INN on
// loopback), with bodies fetched on selection, in an offscreen window of 1280 x 800: the time
// from the key (Down) or the click to the body shown in the pane, for the first message (a cold
// connection), then for 50 messages each way: a new connection for each article and nothing
// fetched ahead (the reference, as reading worked before), a kept connection, and a kept
// connection with the next body fetched ahead. With each, the window's longest stall and the
// TIME-WAIT sockets left towards the server. Needs INN (Debian package inn2) and root, as the
// INN tests do. Argument: messages per way (50).

#include "WindowBench.h"
#include "WindowStalls.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/ConnectionPool.h"
#include "nntp/OnlineQueue.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"
#include "ui/BodyPrefetch.h"
#include "ui/FolderPanel.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/ReadingPane.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarnel;
using namespace tarnel::test;

namespace {

std::string Marker(int i) {
    return "Marker of message " + std::to_string(i) + " here.";
}

// TCP sockets in TIME-WAIT towards or from the port.
int TimeWait(int port) {
    const std::string command = "ss -tanH state time-wait '( dport = :" + std::to_string(port) +
                                " or sport = :" + std::to_string(port) + " )' 2>/dev/null | wc -l";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    int n = -1;
    if (std::fscanf(p, "%d", &n) != 1) n = -1;
    pclose(p);
    return n;
}

struct TWay {
    std::vector<double> Ms;
    double Longest = 0;
    int TimeWait = 0;
    double Mean() const {
        double s = 0;
        for (double m : Ms)
            s += m;
        return Ms.empty() ? 0 : s / static_cast<double>(Ms.size());
    }
    double Median() const {
        std::vector<double> v = Ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double Worst() const { return Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
};

// A key pressed and released on a widget, and a click of the left button, as the window gets them.
void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void Click(QWidget* w, QPoint at) {
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int per = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;
    TInnServer* inn = TInnServer::Instance();
    if (!inn) {
        std::printf("skipped: %s\n", TInnServer::SkipReason().c_str());
        return 0;
    }
    const int count = 1 + 3 * per + 2;
    const std::string group = "bench.reader.p" + std::to_string(getpid());
    inn->NewGroup(group);
    {
        std::vector<std::string> articles;
        std::string filler;
        for (int line = 0; line < 60; ++line)
            filler +=
                "A line of text of a message as people write them, line " + std::to_string(line) + ".\r\n";
        for (int i = 0; i < count; ++i) {
            TArticle a;
            a.Group = group;
            a.MessageID = "<" + std::to_string(i) + ".reader@news.example.org>";
            a.Subject = "Message " + std::to_string(i);
            // One a minute, so that the newest-first list shows them in reverse order of i.
            a.Date = "Sat, 12 Dec 2026 " + std::to_string(10 + i / 60) + ":" + (i % 60 < 10 ? "0" : "") +
                     std::to_string(i % 60) + ":00 +0000";
            a.Body = Marker(i) + "\r\n" + filler;
            articles.push_back(a.Text());
        }
        FeedArticles(inn->FeedPort(), articles);
    }
    sleep(2);

    bench::TWindowBench home(argc, argv);
    TSettings& s = Settings();
    s.SetDownloadHeaderCount(-1);
    s.SetBodyDownload(2);
    s.SetPopupWhenMinimized(false);
    s.SetShowPopup(false);
    {
        TServers servers;
        TServer& server = servers.Add("127.0.0.1");
        server.SetNNTPPort(inn->PlainPort());
        server.Newsgroups().Subscribe(group);
    }
    ui::TMain window;
    bench::ShowWindow(window);
    TNewsgroup* g = window.Servers().Item(0).Newsgroups().Find(group);
    window.FolderPanel().SelectGroup(g);
    window.Action("GroupHeaders")->trigger();
    bench::WatchMainThread([&] { return window.Queue().Idle() && !window.List().Reloading(); });
    QTreeView* tree = window.List().Tree();
    ui::TMessageTreeModel* model = window.List().Model();
    if (model->rowCount() != count) {
        std::printf("the group shows %d messages, where %d were fed\n", model->rowCount(), count);
        return 1;
    }
    // The article of a row (the subject's number).
    auto numberAt = [&](int row) {
        const std::string subject = model->Message(model->index(row, 0)).Subject();
        return std::atoi(subject.c_str() + subject.rfind(' ') + 1);
    };
    // From the action to the body in the pane (the row's marker shown, rendering done).
    auto shown = [&](int row, const std::function<void()>& act, TWay& way) {
        const QString marker = QString::fromStdString(Marker(numberAt(row)));
        QElapsedTimer clock;
        clock.start();
        bool acted = false;
        bench::TStalls st = bench::WatchMainThread([&] {
            if (!acted) {
                acted = true;
                act();
            }
            return !window.Reading().Rendering() && window.Reading().Pane()->Html().contains(marker);
        });
        way.Ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        way.Longest = std::max(way.Longest, st.Longest);
    };
    auto down = [&] { Key(tree, Qt::Key_Down); };
    // Reads `per` rows from `first` with the Down key, a short pause for reading after each.
    auto readWay = [&](int first, TWay& way) {
        const int before = TimeWait(inn->PlainPort());
        for (int r = first; r < first + per; ++r) {
            shown(r, down, way);
            bench::WatchMainThread([&, t = QElapsedTimer()]() mutable {
                if (!t.isValid()) t.start();
                return t.elapsed() >= 30;
            });
        }
        bench::WatchMainThread([&] { return window.Queue().Idle(); });
        way.TimeWait = TimeWait(inn->PlainPort()) - before;
    };

    // The first message, clicked: a connection is made for it.
    TWay cold;
    shown(
        0,
        [&] {
            tree->scrollTo(model->index(0, 0));
            Click(tree->viewport(), tree->visualRect(model->index(0, 0)).center());
        },
        cold);

    TWay reference, kept, ahead;
    // As before: a new connection for every article, nothing fetched ahead.
    TConnectionPool::KeepSeconds = 0;
    TConnectionPool::Instance().CloseAll();
    ui::TBodyPrefetch::Ahead = false;
    readWay(1, reference);
    // A kept connection, nothing fetched ahead.
    TConnectionPool::KeepSeconds = 60;
    ui::TBodyPrefetch::Ahead = false;
    readWay(1 + per, kept);
    // A kept connection and the next body fetched ahead.
    ui::TBodyPrefetch::Ahead = true;
    readWay(1 + 2 * per, ahead);

    std::printf("first message, cold connection (click):      %6.1f ms\n", cold.Ms[0]);
    auto line = [&](const char* what, const TWay& w) {
        std::printf("%-45s mean %6.1f ms, median %6.1f ms, worst %6.1f ms; longest stall %5.1f ms; "
                    "TIME-WAIT sockets after %d messages: %d\n",
                    what, w.Mean(), w.Median(), w.Worst(), w.Longest, per, w.TimeWait);
    };
    line("reference: new connection per article (Down)", reference);
    line("kept connection (Down)", kept);
    line("kept connection, next body ahead (Down)", ahead);
    std::printf("goal: at most 150 ms from the key or click to the body; fetched ahead %d, stored %d\n",
                window.List().Prefetch().Started(), window.List().Prefetch().Stored());
    window.close();
    return 0;
}
