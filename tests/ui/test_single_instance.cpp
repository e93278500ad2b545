// One program per user: a second start hands its news URL to the running one and ends; a second
// start without an argument ends without a word. Both are real processes of the program.

#include "UiTestUtil.h"

#include "app/FileUtils.h"
#include "app/Registry.h"
#include "ui/SingleInstance.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtTest>

#include <filesystem>

using namespace tarnel;
using namespace tarnel::test;

namespace {

QProcessEnvironment Environment(const std::string& home, const std::string& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARNEL_HOME", QString::fromStdString(home));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
  private slots:
    void aSecondStartHandsItsURLToTheFirst() {
        TWindowHome home;
        TTable::Insert("identities", {{"Name", std::string("Default")}, {"DefaultID", true}});
        const std::string runtime = home.Home.Scratch() + "run/";
        std::filesystem::create_directories(runtime);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
        const QProcessEnvironment env = Environment(home.Home.Path(), runtime);

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(TARNEL_PROGRAM_FILE, {});
        QVERIFY(first.waitForStarted());
        QVERIFY(QTest::qWaitFor([] { return QFileInfo::exists(ui::TSingleInstance::SocketPath()); }, 20000));

        // Without an argument: ends at once, and the first does nothing.
        QProcess quiet;
        quiet.setProcessEnvironment(env);
        quiet.start(TARNEL_PROGRAM_FILE, {});
        QVERIFY(quiet.waitForFinished(10000));
        QCOMPARE(quiet.exitCode(), 0);
        QCOMPARE(Count("select count(*) from servers"), 0);

        // With a news URL: ends at once; the first makes the account and subscribes the group.
        QElapsedTimer timer;
        timer.start();
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(TARNEL_PROGRAM_FILE, {"news://news.example.org/alt.test"});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(QTest::qWaitFor(
            [] {
                return Count("select count(*) from newsgroups g join servers s on s.ID = g.ServerID "
                             "where s.NNTP = 'news.example.org' and g.GroupName = 'alt.test'") == 1;
            },
            10000));
        // The value travelled through the registry and was taken.
        QVERIFY(!TRegistry(home.Home.Path()).ValueExists("\\Software\\Quarlstad\\Tarnel2", "PassedURL"));
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // The other forms the desktop hands over: news:group (the first account's group) and snews:
    // (a new account with TLS on port 563), each from a second real process.
    void newsAndSnewsLinksReachTheRunningWindow() {
        TWindowHome home;
        TTable::Insert("identities", {{"Name", std::string("Default")}, {"DefaultID", true}});
        TTable::Insert("servers", {{"NNTP", std::string("news.example.org")},
                                   {"DisplayName", std::string("Example")},
                                   {"NNTPPort", int64_t(119)}});
        const std::string runtime = home.Home.Scratch() + "run/";
        std::filesystem::create_directories(runtime);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
        const QProcessEnvironment env = Environment(home.Home.Path(), runtime);

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(TARNEL_PROGRAM_FILE, {});
        QVERIFY(first.waitForStarted());
        QVERIFY(QTest::qWaitFor([] { return QFileInfo::exists(ui::TSingleInstance::SocketPath()); }, 20000));

        auto handOver = [&](const QString& url) {
            QProcess later;
            later.setProcessEnvironment(env);
            later.start(TARNEL_PROGRAM_FILE, {url});
            QVERIFY(later.waitForFinished(10000));
            QCOMPARE(later.exitCode(), 0);
        };
        handOver("news:alt.other");
        QVERIFY(QTest::qWaitFor(
            [] {
                return Count("select count(*) from newsgroups g join servers s on s.ID = g.ServerID "
                             "where s.NNTP = 'news.example.org' and g.GroupName = 'alt.other'") == 1;
            },
            10000));
        handOver("snews://secure.example.org/alt.tls");
        QVERIFY(QTest::qWaitFor(
            [] {
                return Count("select count(*) from newsgroups g join servers s on s.ID = g.ServerID "
                             "where s.NNTP = 'secure.example.org' and s.Secure = 1 and s.NNTPPort = 563 "
                             "and g.GroupName = 'alt.tls'") == 1;
            },
            10000));
        QCOMPARE(Count("select count(*) from servers"), 2);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // DEBUG is a switch: the program writes its log and takes it for no news URL.
    void debugIsNoURL() {
        TWindowHome home;
        TTable::Insert("identities", {{"Name", std::string("Default")}, {"DefaultID", true}});
        const std::string runtime = home.Home.Scratch() + "run/";
        std::filesystem::create_directories(runtime);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
        const QProcessEnvironment env = Environment(home.Home.Path(), runtime);
        const std::string settings = home.Home.Path() + "settings.ini";

        QProcess debug;
        debug.setProcessEnvironment(env);
        debug.start(TARNEL_PROGRAM_FILE, {"DEBUG"});
        QVERIFY(debug.waitForStarted());
        // The first tick of the window's timer notes that the first run is over; a URL passed with
        // the start has been taken before it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::filesystem::exists(settings) && QString::fromStdString(ReadFileText(settings))
                                                                .contains(QRegularExpression("FirstRun=0"));
            },
            20000));
        debug.terminate();
        QVERIFY(debug.waitForFinished(10000));
        const QString errors = QString::fromLocal8Bit(debug.readAllStandardError());
        QVERIFY2(!errors.contains("URL passed"), qPrintable(errors));
        QVERIFY(!TRegistry(home.Home.Path()).ValueExists("\\Software\\Quarlstad\\Tarnel2", "PassedURL"));
        QVERIFY(
            QString::fromStdString(ReadFileText(home.Home.Path() + "tarnel.log")).contains("Tarnel started"));
        QCOMPARE(Count("select count(*) from servers"), 0);
        qunsetenv("XDG_RUNTIME_DIR");
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
