// Decoding in the window, driven by mouse: a post's parts gathered from subjects of the yEnc form,
// the parts not downloaded fetched first, what came of each file in the status bar and the
// attachment list (in the words the command line prints), and the folder the files go to.

#include "UiTestUtil.h"

#include "app/FileUtils.h"
#include "content/yEncoder.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "support/FakeNewsServer.h"
#include "ui/Decoding.h"
#include "ui/FolderPanel.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessageTreeModel.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"

#include <QMenu>
#include <QMenuBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;

namespace {

constexpr int kParts = 5;

std::string Subject(int part) {
    return "Test post \"file.bin\" yEnc (" + std::to_string(part) + "/5) 28959 bytes";
}

// 28 959 bytes in five yEnc parts of 6 000, as a posting program sends them: each part's body.
struct TPost {
    std::string Data;
    std::vector<std::string> Bodies;
    explicit TPost(const std::string& scratch) {
        Data.resize(28959);
        for (size_t i = 0; i < Data.size(); ++i)
            Data[i] = static_cast<char>((i * 131 + 7) % 251);
        const std::string file = scratch + "file.bin";
        WriteFile(file, Data);
        TyEncoder enc;
        enc.InputFilename = file;
        enc.OutputFilename = scratch + "part-%d";
        enc.MultiPart = true;
        enc.PartSize = 6000;
        enc.SetActive(true);
        for (int part = 1; part <= kParts; ++part)
            Bodies.push_back(ReadFileText(TyEncoder::PartFileName(enc.OutputFilename, part)));
        std::filesystem::remove(file);
    }
};

// The lines of an article as they travel: dot-stuffed, without their line ends.
std::vector<std::string> Wire(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find("\r\n", from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line[0] == '.') line.insert(0, ".");
        lines.push_back(line);
        from = end + 2;
    }
    return lines;
}

// An account on a given port with alt.binaries.test. The five parts are listed (article numbers
// 1 to 5); part 2 is not downloaded, and part 5 was stored cut short: it lost its second half
// and its end line.
struct TBinaryHome : TWindowHome {
    int32_t GroupID = 0;
    std::vector<int32_t> IDs;
    std::vector<std::string> Articles;
    TPost Post{Home.Scratch()};
    explicit TBinaryHome(int port) {
        TServers servers;
        TServer& s = servers.Add("127.0.0.1");
        s.SetDisplayName("Local");
        s.SetNNTPPort(port);
        s.SetNNTPTimeout(5);
        GroupID = s.Newsgroups().Subscribe("alt.binaries.test").ID();
        for (int part = 1; part <= kParts; ++part) {
            const std::string id = "<part" + std::to_string(part) + "@x>";
            std::string body = Post.Bodies[static_cast<size_t>(part - 1)];
            if (part == kParts) body = body.substr(0, body.size() / 2) + "\r\n";
            Articles.push_back(Article(id, Subject(part), body));
            TRow r{id, Subject(part)};
            if (part != 2) r.Article = Articles.back();
            IDs.push_back(StoreRow(GroupID, part, r));
        }
    }
};

TFakeNewsServer& Greet(TFakeNewsServer& f) {
    return f.Send("200 ready").Expect("MODE READER").Send("200 reader");
}

void Show(TMain& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

TNewsgroup* Group(TMain& w) {
    return w.Servers().Item(0).Newsgroups().Find("alt.binaries.test");
}

// A left click on a row of the message list.
void ClickRow(TMain& w, const QModelIndex& index) {
    QTreeView* tree = w.List().Tree();
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
}

// Opens a menu of the menu bar by a click and clicks one of its entries.
void ClickMenu(TMain& w, const char* menuName, const char* actionName) {
    auto* menu = w.findChild<QMenu*>(menuName);
    QVERIFY(menu);
    QMenuBar* bar = w.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QAction* action = w.Action(actionName);
    QVERIFY(action->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QTRY_VERIFY(!menu->isVisible());
}

} // namespace

class TestDecodeWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void missingPartsAreDownloadedAndAnIncompleteFileIsNamedWithItsReason() {
        TFakeNewsServer server;
        TBinaryHome home(server.Port());
        const std::vector<std::string> part2 = Wire(home.Articles[1]);
        Greet(server)
            .Expect("group alt.binaries.test")
            .Send("211 5 1 5 alt.binaries.test")
            .Expect("ARTICLE 2")
            .SendBlock("220 2 <part2@x>", part2);
        server.Start();
        const std::string out = home.Home.Scratch() + "attachments/";
        Settings().SetSingleAttachmentDirectory(true);
        Settings().SetAttachmentDirectory(out);

        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        // The five parts are one post, under its first part.
        QCOMPARE(w.List().Model()->rowCount(), 1);
        const QModelIndex top = w.List().Model()->index(0, 0);
        QCOMPARE(w.List().Model()->rowCount(top), kParts - 1);
        ClickRow(w, top);
        QTRY_COMPARE(w.List().Tree()->currentIndex(), top);

        // Declining the download decodes nothing, and says why.
        QStringList asked;
        bool answer = false;
        w.Confirm = [&](const QString& text) {
            asked << text;
            return answer;
        };
        ClickMenu(w, "MessageMenu", "DecodeBinary");
        QCOMPARE(asked, QStringList{"1 of the 5 parts is not downloaded. Download it, then decode?"});
        QCOMPARE(w.StatusText(0),
                 QString("Nothing decoded: message %1: empty (not downloaded), so nothing was decoded")
                     .arg(home.IDs[1]));
        QVERIFY(!w.Decode().Decoding());
        QVERIFY(!std::filesystem::exists(out));

        // Accepting it fetches part 2, then decodes the five parts.
        answer = true;
        ClickMenu(w, "MessageMenu", "DecodeBinary");
        QCOMPARE(asked.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(w.StatusText(0).startsWith("Decoded with problems"), 20000);
        QVERIFY(!w.Decode().Decoding());
        QVERIFY(TNewsMessage::Load(home.IDs[1]).Downloaded());
        // Part 5 ends early: the file is named for it, and the status names the file and why.
        const QString outcome = "No =yend line in part 5: 26464 of 28959 bytes received";
        QCOMPARE(w.StatusText(0), "Decoded with problems: file.bin.incomplete: " + outcome);
        // What arrived is the post's data as far as it goes.
        QVERIFY(ReadFileText(out + "file.bin.incomplete") == home.Post.Data.substr(0, 26464));
        // The attachment list of the first part says the same.
        QTRY_VERIFY(!w.Reading().Rendering());
        QTRY_VERIFY(w.Reading().AttachmentsList()->isVisible());
        QTreeWidgetItem* row = w.Reading().AttachmentsList()->topLevelItem(0);
        QCOMPARE(row->text(0), QString("file.bin.incomplete"));
        QCOMPARE(row->text(2), outcome);
        QCOMPARE(w.Reading().AttachmentsList()->headerItem()->text(2), QString("Status"));
        server.Stop();
        QCOMPARE(server.Mismatches(), std::vector<std::string>{});
    }

    void theDecodeFolderIsRememberedAndTheSingleFolderIsNotAsked() {
        TWindowHome home;
        TServers servers;
        const int32_t group =
            servers.Add("news.example.org").Newsgroups().Subscribe("alt.binaries.test").ID();
        // The yEnc format document's single-part example, a whole article.
        const std::string article = ReadFileText(DataFile("yenc/yenc13_00000005.ntx"));
        TRow r{"<single@x>", "yEnc-Prefix: \"testfile.txt\" 584 yEnc bytes - yEnc test (1)"};
        r.Article = article;
        StoreRow(group, 1, r);
        const std::string scratch = home.Home.Scratch();
        const QString option = QString::fromStdString(scratch + "option");
        const QString first = QString::fromStdString(scratch + "first");
        std::filesystem::create_directories(option.toStdString());
        std::filesystem::create_directories(first.toStdString());
        Settings().SetSingleAttachmentDirectory(false);
        Settings().SetAttachmentDirectory(option.toStdString());

        QStringList starts;
        auto decode = [&](TMain& w) {
            w.Decode().ChooseDecodeFolder = [&](const QString& start) {
                starts << start;
                return first;
            };
            w.FolderPanel().SelectGroup(Group(w));
            ClickRow(w, w.List().Model()->index(0, 0));
            ClickMenu(w, "MessageMenu", "DecodeBinary");
            QTRY_VERIFY_WITH_TIMEOUT(!w.Decode().Decoding(), 20000);
            QCOMPARE(w.StatusText(0), QString("Finished decoding binary"));
        };
        {
            TMain w;
            Show(w);
            // The first question starts in the attachment folder of the options; the next in
            // the folder chosen.
            decode(w);
            QVERIFY(std::filesystem::exists(scratch + "first/testfile.txt"));
            decode(w);
            QCOMPARE(starts, (QStringList{option, first}));
        }
        {
            // So does the first question after a restart.
            TMain w;
            Show(w);
            decode(w);
            QCOMPARE(starts.size(), 3);
            QCOMPARE(starts[2], first);

            // With one attachment folder for all, the files go there (made when missing) and
            // nothing is asked.
            const std::string single = scratch + "single/sub/";
            Settings().SetSingleAttachmentDirectory(true);
            Settings().SetAttachmentDirectory(single);
            decode(w);
            QCOMPARE(starts.size(), 3);
            QCOMPARE(ReadFileText(single + "testfile.txt"),
                     ReadFileText(DataFile("yenc/yenc13_testfile.txt")));
        }
    }
};

QTEST_MAIN(TestDecodeWindow)
#include "test_decode_window.moc"
