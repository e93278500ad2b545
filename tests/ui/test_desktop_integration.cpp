// The window on the desktop: a password typed into the account dialog goes to the keyring (a real
// Secret Service on a private session bus) and not into tarnel.db; new headers and finished
// downloads reach the desktop's notification service (a stand-in on the private bus that records
// what it gets), following the notice options; news: and nntp: links open their article.

#include "MainWindowFixture.h"

#include "app/Keyring.h"
#include "store/Query.h"
#include "support/PrivateKeyring.h"
#include "ui/AccountOptionsForm.h"
#include "ui/DefaultNewsreader.h"
#include "ui/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include <filesystem>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Records every notice, as a notification daemon would show it.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct TNotice {
        QString App, Icon, Summary, Body;
        uint Replaces = 0;
        QVariantMap Hints;
    };
    QList<TNotice> Got;

  public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        Got.push_back({app, icon, summary, body, replaces, hints});
        return 100 + Got.size();
    }
    QStringList GetCapabilities() { return {"body"}; }
};

std::string StoredPassword(int id) {
    TQuery q("select NNTPPassword from servers where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    return q.AsString("NNTPPassword");
}

void TypeInto(QLineEdit* edit, const QString& text) {
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

class TestDesktopIntegration : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Before anything asks for the session bus: this program's own.
        if (!TPrivateBus::Start()) QSKIP(qPrintable(QString::fromStdString(TPrivateBus::Problem())));
    }

    void accountDialogPutsThePasswordInTheKeyring() {
        if (!TPrivateBus::StartWithKeyring())
            QSKIP(qPrintable(QString::fromStdString(TPrivateBus::Problem())));
        TWindowHome home;
        int id;
        {
            TServer server("news.example.org", false);
            id = server.ID();
            ui::TAccountOptions dialog(server);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::mouseClick(Child<QRadioButton>(&dialog, "NormalLogin"), Qt::LeftButton);
            TypeInto(Child<QLineEdit>(&dialog, "NNTPUsername"), "ann");
            TypeInto(Child<QLineEdit>(&dialog, "NNTPPassword"), "typed s3cret");
            QTest::mouseClick(Child<QPushButton>(&dialog, "OK"), Qt::LeftButton);
        }
        QCOMPARE(TKeyring::Lookup({"nntp", "news.example.org", "ann"}),
                 std::optional<std::string>("typed s3cret"));
        QCOMPARE(StoredPassword(id), std::string());
        const std::string db = ReadFileText(home.Home.Path() + "tarnel.db");
        QVERIFY(db.find("typed s3cret") == std::string::npos);
        // The dialog shows it again, read from the keyring.
        TServer again("news.example.org", false);
        ui::TAccountOptions dialog(again);
        QCOMPARE(Child<QLineEdit>(&dialog, "NNTPPassword")->text(), QString("typed s3cret"));
    }

    // The first start of the program that finds a keyring moves the passwords an earlier run kept
    // in the store and the options file into it (a real second process).
    void aStartMovesStoredPasswordsIntoTheKeyring() {
        if (!TPrivateBus::StartWithKeyring())
            QSKIP(qPrintable(QString::fromStdString(TPrivateBus::Problem())));
        TWindowHome home;
        TTable::Insert("identities", {{"Name", std::string("Default")}, {"DefaultID", true}});
        // As a run without a keyring left them.
        qputenv("TARNEL_KEYRING", "none");
        TKeyring::Reset();
        int id;
        {
            TServer s("news.example.org", false);
            s.SetNNTPUsername("ann");
            s.SetNNTPPassword("old nntp");
            id = s.ID();
        }
        Settings().SetSMTP("mail.example.org");
        Settings().SetSMTPUsername("ann");
        Settings().SetSMTPPassword("old smtp");
        qunsetenv("TARNEL_KEYRING");
        TKeyring::Reset();
        QCOMPARE(StoredPassword(id), std::string("old nntp"));
        const std::string settings = home.Home.Path() + "settings.ini";
        QVERIFY(ReadFileText(settings).find("old smtp") != std::string::npos);

        const std::string runtime = home.Home.Scratch() + "run/";
        std::filesystem::create_directories(runtime);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARNEL_HOME", QString::fromStdString(home.Home.Path()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(TARNEL_PROGRAM_FILE, {});
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [] {
                return TKeyring::Lookup({"smtp", "mail.example.org", "ann"}) ==
                           std::optional<std::string>("old smtp") &&
                       TKeyring::Lookup({"nntp", "news.example.org", "ann"}) ==
                           std::optional<std::string>("old nntp");
            },
            20000));
        QVERIFY(QTest::qWaitFor([&] { return StoredPassword(id).empty(); }, 5000));
        QVERIFY(ReadFileText(settings).find("old smtp") == std::string::npos);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        // And read back from there.
        QCOMPARE(Settings().SMTPPassword(), std::string("old smtp"));
        QCOMPARE(TServer("news.example.org", false).NNTPPassword(), std::string("old nntp"));
    }

    void noticesGoToTheDesktopsNotificationService() {
        TFakeNotifications service;
        QDBusConnection fake = QDBusConnection::connectToBus(
            QString::fromStdString(TPrivateBus::Start()->Address()), "fake-notifications");
        QVERIFY(
            fake.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
        QVERIFY(fake.registerService("org.freedesktop.Notifications"));

        TGroupHome home;
        Settings().SetShowPopup(true);
        Settings().SetPopupWhenMinimized(false);
        TMain w;
        Show(w);
        TQueueItemComplete headers;
        headers.CompletedKind = TJobKind::Headers;
        headers.NewCount = 12;
        headers.GroupDisplayName = "alt.test";
        w.Online().QueueItemComplete(headers);
        QTRY_COMPARE(service.Got.size(), 1);
        QCOMPARE(service.Got[0].App, QString("Tarnel 2"));
        QCOMPARE(service.Got[0].Icon, QString("tarnel"));
        QCOMPARE(service.Got[0].Summary, QString("Tarnel 2"));
        QCOMPARE(service.Got[0].Body, QString("12 new headers for alt.test"));
        QCOMPARE(service.Got[0].Hints.value("desktop-entry").toString(), QString("tarnel"));
        // The window's own notice shows as before.
        QCOMPARE(w.Popup()->Text(), QString("12 new headers for alt.test"));
        QTRY_COMPARE(ui::LastDesktopNoticeID(), uint(101));

        // Marked articles that arrived; the notice replaces the one before.
        TNewsgroup* g = Group(w);
        g->Messages().LastRetrieval = {3, 0, 0};
        TQueueItemComplete articles{TJobKind::Articles, 0, "alt.test", g->ID(), 0, 0, 0};
        w.Online().QueueItemComplete(articles);
        QTRY_COMPARE(service.Got.size(), 2);
        QCOMPARE(service.Got[1].Body, QString("3 articles downloaded for alt.test"));
        QCOMPARE(service.Got[1].Replaces, uint(101));
        // A download that brought nothing says nothing.
        g->Messages().LastRetrieval = {0, 1, 0};
        w.Online().QueueItemComplete(articles);

        // The options: only while minimised, then not at all.
        Settings().SetPopupWhenMinimized(true);
        w.Online().QueueItemComplete(headers);
        Settings().SetPopupWhenMinimized(false);
        Settings().SetShowPopup(false);
        w.Online().QueueItemComplete(headers);
        QTest::qWait(300);
        QCOMPARE(service.Got.size(), 2);
        fake.unregisterService("org.freedesktop.Notifications");
        QDBusConnection::disconnectFromBus("fake-notifications");
    }

    // No notification service on the bus: the notice falls back (to the tray balloon).
    void withoutAServiceTheFallbackRuns() {
        QVERIFY(
            !QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.Notifications"));
        QObject context;
        bool fellBack = false;
        ui::ShowDesktopNotice(&context, "Tarnel 2", "text", [&] { fellBack = true; });
        QTRY_VERIFY(fellBack);
    }

    // The default-newsreader question registers the program's entry with the desktop through the
    // real xdg-mime, in folders of the test's own: news:, nntp: and snews: links then open it.
    void defaultNewsreaderRegistersTheDesktopEntry() {
        const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
        if (xdgMime.isEmpty()) QSKIP("xdg-mime is not installed");
        TWindowHome home;
        const std::string xdg = home.Home.Scratch() + "xdg/";
        WriteFile(xdg + "data/applications/tarnel.desktop",
                  ReadFileText(std::string(TARNEL_SOURCE_DIR) + "/desktop/tarnel.desktop"));
        WriteFile(xdg + "data/applications/other-reader.desktop",
                  "[Desktop Entry]\nType=Application\nName=Other\nExec=true %u\n"
                  "MimeType=x-scheme-handler/news;x-scheme-handler/nntp;\n");
        WriteFile(xdg + "config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/news=other-reader.desktop\n"
                  "x-scheme-handler/nntp=other-reader.desktop\n");
        const QStringList vars = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",       "XDG_DATA_DIRS",
                                  "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "DE"};
        QMap<QString, QByteArray> saved;
        for (const QString& v : vars)
            saved[v] = qgetenv(v.toUtf8());
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(xdg + "config"));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(xdg + "data"));
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(xdg + "none"));
        qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(xdg + "none"));
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DE");
        auto query = [&](const QString& scheme) {
            QProcess p;
            p.start(xdgMime, {"query", "default", "x-scheme-handler/" + scheme});
            p.waitForFinished(10000);
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
        QCOMPARE(query("news"), QString("other-reader.desktop"));
        Settings().SetCheckDefault(true);
        QString question;
        AnswerMessage(&question, nullptr, QMessageBox::Yes);
        ui::CheckDefaultNewsreader(nullptr);
        QVERIFY(question.contains("default newsreader"));
        // The user's defaults, as the desktop reads them, name the entry for the three schemes.
        const QString defaults = QString::fromStdString(ReadFileText(xdg + "config/mimeapps.list"));
        for (const char* scheme : {"news", "nntp", "snews"})
            QVERIFY2(defaults.contains(QString("x-scheme-handler/%1=tarnel.desktop").arg(scheme)),
                     qPrintable(defaults));
        QCOMPARE(query("snews"), QString("tarnel.desktop"));
        for (const QString& v : vars)
            if (saved[v].isNull())
                qunsetenv(v.toUtf8());
            else
                qputenv(v.toUtf8(), saved[v]);
    }

    // Links to an article: by Message-ID in any group, by number in its group.
    void articleLinksSelectTheirArticle() {
        TGroupHome home;
        TMain w;
        Show(w);
        const struct {
            const char* Url;
            int32_t TGroupHome::*Expected;
        } cases[] = {{"news:a@x", &TGroupHome::Answer},
                     {"news://news.example.org/%3Cn@x%3E", &TGroupHome::Notice},
                     {"nntp://news.example.org/alt.test/3", &TGroupHome::Thanks}};
        for (const auto& c : cases) {
            TRegistry(home.Home.Path()).WriteString("\\Software\\Quarlstad\\Tarnel2", "PassedURL", c.Url);
            w.FolderPanel().HandlePassedURL();
            QCOMPARE(w.FolderPanel().SelectedGroup(), Group(w));
            QVERIFY2(w.List().FocusedMessage() && w.List().FocusedMessage().ID() == home.*c.Expected, c.Url);
        }
        // One that is not stored: said in the error log, nothing else changes.
        TRegistry(home.Home.Path()).WriteString("\\Software\\Quarlstad\\Tarnel2", "PassedURL", "news:none@x");
        w.FolderPanel().HandlePassedURL();
        w.ErrorLog()->Tick();
        QVERIFY(w.ErrorLog()->Shown().join("\n").contains("<none@x> is not stored"));
    }
};

QTEST_MAIN(TestDesktopIntegration)
#include "test_desktop_integration.moc"
