#pragma once

// What the main window's tests share: a home with an account and a group of two threads, and
// helpers that reach the window's rows and pages.

#include "UiTestUtil.h"

#include "app/FileUtils.h"
#include "app/Registry.h"
#include "app/TextUtils.h"
#include "content/OwnLinks.h"
#include "content/yEncoder.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "organise/BlockedSenders.h"
#include "organise/Search.h"
#include "organise/Views.h"
#include "session/Session.h"
#include "support/FakeNewsServer.h"
#include "ui/Decoding.h"
#include "ui/DefaultNewsreader.h"
#include "ui/ErrorLogForm.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/LocalMessageModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/NewsgroupOptionsForm.h"
#include "ui/OnlineStatus.h"
#include "ui/Organising.h"
#include "ui/PopupForm.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"
#include "ui/TwoValueProgress.h"

#include <QAction>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>

using tarnel::ui::TMain;
using tarnel::ui::TPaneState;

namespace tarnel::test {

// An account with the group alt.test holding two threads: "Question" (downloaded) with its reply
// "Answer" (downloaded, watched) and the reply to that, "Thanks"; and "Notice" (not downloaded);
// everything unread.
struct TGroupHome : TWindowHome {
    int32_t GroupID = 0;
    int32_t Question = 0, Answer = 0, Thanks = 0, Notice = 0;
    TGroupHome(const std::string& group = "alt.test") {
        TServers servers;
        TServer& s = servers.Add("news.example.org");
        s.SetDisplayName("Example");
        GroupID = s.Newsgroups().Subscribe(group).ID();
        TRow q{"<q@x>", "Question", "", "Sat, 12 Dec 2026 10:00:00 +0000"};
        q.Article = Article("<q@x>", "Question", "Does anyone know <why>?\r\nSee www.example.org/faq.\r\n");
        Question = StoreRow(GroupID, 1, q);
        TRow a{"<a@x>", "Re: Question", "<q@x>", "Sat, 12 Dec 2026 11:00:00 +0000"};
        a.Article = Article("<a@x>", "Re: Question", "Because.\r\n");
        a.Watch = 1;
        Answer = StoreRow(GroupID, 2, a);
        Thanks =
            StoreRow(GroupID, 3, {"<t@x>", "Re: Question", "<q@x> <a@x>", "Sat, 12 Dec 2026 12:00:00 +0000"});
        Notice = StoreRow(GroupID, 4, {"<n@x>", "Notice", "", "Sat, 12 Dec 2026 09:00:00 +0000"});
    }
};

inline QTreeWidgetItem* Node(TMain& w, const QString& startsWith) {
    for (QTreeWidgetItemIterator it(w.FolderPanel().Tree()); *it; ++it)
        if ((*it)->text(0).startsWith(startsWith)) return *it;
    return nullptr;
}

inline TNewsgroup* Group(TMain& w) {
    return w.Servers().Item(0).Newsgroups().Find("alt.test");
}

inline TNewsMessage ByID(TMain& w, int32_t id) {
    return Group(w)->Messages().FindByID(id);
}

inline int64_t Column(const char* column, int32_t id) {
    return Count("select " + std::string(column) + " from newsmessages where ID = " + std::to_string(id));
}

inline void Show(TMain& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

inline void ClickMessage(TMain& w, const TNewsMessage& m) {
    ClickRow(w.List().Tree(), w.List().Model()->IndexOf(m));
}

// An article date that many days before now, as servers write it.
inline std::string DaysAgo(int days) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400 - 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// An overview line: number, subject, sender, date, Message-ID, references, bytes, lines.
inline std::string Over(int n, const std::string& subject, const std::string& date,
                        const std::string& refs = "") {
    return std::to_string(n) + "\t" + subject + "\tA <a@example.com>\t" + date + "\t<o" + std::to_string(n) +
           "@x>\t" + refs + "\t100\t5";
}

// The figure after a label of the group's page ("Messages:", "Threads:"), -1 when not shown.
inline int PageFigure(TMain& w, const QString& label) {
    const QRegularExpression figure(QRegularExpression::escape(label) + "</td><td class=\"figure\">(\\d+)<");
    const QRegularExpressionMatch m = figure.match(w.Reading().Pane()->Html());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace tarnel::test
