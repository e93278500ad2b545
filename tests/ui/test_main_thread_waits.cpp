// Waiting on the main thread (stopping a download, closing with a send on its way) runs the
// program's posted tasks and nothing else: a person's keys, timers and repaints wait until the
// waiting code returned, so nothing is entered again from a nested event loop. Outside a wait the
// event loop runs the posted tasks by itself.

#include "app/MainThread.h"
#include "ui/QtDispatcher.h"

#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <thread>
#include <vector>

using namespace tarnel;

class TestMainThreadWaits : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void aWaitRunsPostedTasksButNoWindowEvents() {
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // A key for the box and a timer, both due before the wait starts.
        QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
        bool timerFired = false;
        QTimer::singleShot(0, &edit, [&] { timerFired = true; });
        std::vector<int> order;
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            for (int i = 1; i <= 3; ++i)
                MainThread::Post([&order, i] { order.push_back(i); });
        });
        QVERIFY(MainThread::WaitUntil([&] { return order.size() == 3; }, 5000));
        worker.join();
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
        QCOMPARE(edit.text(), QString());
        QVERIFY(!timerFired);
        // Back in the event loop, both arrive.
        QTRY_COMPARE(edit.text(), QString("x"));
        QTRY_VERIFY(timerFired);
    }

    void theEventLoopRunsTasksPostedFromAThread() {
        bool ran = false;
        std::thread worker([&] { MainThread::Post([&ran] { ran = true; }); });
        worker.join();
        QTRY_VERIFY(ran);
    }

    // A task that waits runs the tasks posted after it in their order, and those that arrive
    // while it waits only at the next turn.
    void aTaskThatWaitsKeepsTheOrder() {
        std::vector<std::string> order;
        bool released = false;
        MainThread::Post([&] {
            order.push_back("A");
            MainThread::WaitUntil([&] { return released; }, 5000);
            order.push_back("A done");
        });
        MainThread::Post([&] { order.push_back("B"); });
        MainThread::Post([&] {
            order.push_back("C");
            released = true;
        });
        QTRY_COMPARE(order.size(), size_t(4));
        QCOMPARE(order, (std::vector<std::string>{"A", "B", "C", "A done"}));
    }
};

QTEST_MAIN(TestMainThreadWaits)
#include "test_main_thread_waits.moc"
