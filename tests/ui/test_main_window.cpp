#include "app/LangFile.h"
#include "store/DataModule.h"
#include "support/TestHome.h"
#include "ui/MainForm.h"

#include <QtTest>

using namespace tarnel;

class TestMainWindow : public QObject {
    Q_OBJECT
  private slots:
    void titleAndCleanClose() {
        test::TTestHome home;
        TDM dm(home.Path());
        auto* window = new ui::TMain;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QString("Tarnel 2"));
        QCOMPARE(window->objectName(), QString("Main"));
        QVERIFY(window->close());
        delete window;
    }

    void captionFromLanguageFile() {
        test::TTestHome home;
        std::string program = home.UsePrivateProgramDir();
        test::WriteFile(program + "lang.ini", "[Main]\r\nFormCaption=Tarnel Zwei\r\n");
        FreeLangFile();
        TDM dm(home.Path());
        ui::TMain window;
        QCOMPARE(window.windowTitle(), QString("Tarnel Zwei"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
