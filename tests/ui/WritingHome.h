#pragma once

// The home of the writing tests: an account with one stored article to answer and a default
// identity, and the steps the tests take on the main window and its editors.

#include "UiTestUtil.h"

#include "model/Folder.h"
#include "model/Groups.h"
#include "model/Identities.h"
#include "model/LocalMessage.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "support/FakeNewsServer.h"
#include "ui/EditMessageForm.h"
#include "ui/FolderPanel.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/Writing.h"

#include <QLineEdit>
#include <QtTest>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnel::test {

using tarnel::ui::TEditMessage;
using tarnel::ui::TMain;

// An account on a given port with alt.test, holding one downloaded article that is itself a
// reply, has a signature and asks for follow-ups in another group; an identity.
struct TWritingHome : TWindowHome {
    int32_t GroupID = 0, Article = 0;
    explicit TWritingHome(int port = 119) {
        TServers servers;
        TServer& s = servers.Add("127.0.0.1");
        s.SetDisplayName("Local");
        s.SetNNTPPort(port);
        s.SetNNTPTimeout(5);
        GroupID = s.Newsgroups().Subscribe("alt.test").ID();
        TRow r{"<orig@x>", "Re: Topic", "<root@x>", "Sat, 12 Dec 2026 10:00:00 +0000"};
        r.From = "Writer <writer@example.com>";
        r.Article =
            test::Article("<orig@x>", "Re: Topic", "First line\r\nSecond line\r\n-- \r\nWriter's sig\r\n",
                          "References: <root@x>\r\nFollowup-To: alt.followups\r\n");
        Article = StoreRow(GroupID, 1, r);
        TIdentities identities;
        TIdentity& me = identities.AddIdentity("Me");
        me.SetEMail("me@example.org");
        me.SetDisplayName("Mé Writer");
        identities.MakeDefault(me);
    }
};

inline TNewsgroup* Group(TMain& w) {
    return w.Servers().Item(0).Newsgroups().Find("alt.test");
}

inline void Show(TMain& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

inline void SelectArticle(TMain& w, int32_t id) {
    w.FolderPanel().SelectGroup(Group(w));
    w.List().SelectMessage(Group(w)->Messages().FindByID(id));
}

inline TEditMessage* OnlyEditor(TMain& w) {
    const QList<TEditMessage*> editors = w.Writing().Editors();
    return editors.size() == 1 ? editors.first() : nullptr;
}

inline void Type(TEditMessage* e, const char* name, const QString& text) {
    Child<QLineEdit>(e, name)->setText(text);
}

// The one message of a folder, read from the store (the window's own objects stay as they are).
inline TLocalMessage Only(const char* folder) {
    TFolder f(folder);
    if (f.Count() != 1) qFatal("%s holds %d messages", folder, int(f.Count()));
    return TLocalMessage(f.GetMessage(0).ID());
}

inline TFakeNewsServer& Greet(TFakeNewsServer& f) {
    return f.Send("200 ready").Expect("MODE READER").Send("200 reader");
}

inline bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace tarnel::test
