// The window that shows an upgrade of an older store at start: it appears once the upgrade has
// taken longer than a moment, moves on with it, and is gone when it ends; a short upgrade passes
// unseen. The store is one written by the program before the groups kept counts.

#include "store/DataModule.h"
#include "store/GroupCounts.h"
#include "support/TestHome.h"
#include "ui/StoreUpgradeProgress.h"

#include <QApplication>
#include <QProgressDialog>
#include <QtTest>

#include <chrono>
#include <filesystem>

using namespace tarnel;
using namespace tarnel::test;

namespace {

void CopyOldStore(const TTestHome& home) {
    std::filesystem::create_directories(home.Path());
    for (const char* file : {"tarnel.db", "index.db"})
        std::filesystem::copy_file(DataFile(std::string("store/") + file), home.Path() + file);
}

} // namespace

class TestStoreUpgrade : public QObject {
    Q_OBJECT
  private slots:
    void LongUpgradeShowsItsProgress() {
        TTestHome home;
        CopyOldStore(home);
        // Any upgrade counts as long here.
        ui::TStoreUpgradeProgress upgrade(std::chrono::milliseconds(0));
        QString label;
        bool visible = false;
        int reports = 0;
        TDM::SetUpgradeProgress([&](const std::string& what, int64_t done, int64_t total) {
            upgrade.Report(what, done, total);
            ++reports;
            if (QProgressDialog* d = upgrade.Window()) {
                visible = visible || d->isVisible();
                label = d->labelText();
                QCOMPARE(d->value(), upgrade.LastPosition());
            }
        });
        {
            TDM dm(home.Path());
            QVERIFY(dm.CheckError().Ok());
            QVERIFY(HasGroupCounts(dm.Connection()));
        }
        TDM::SetUpgradeProgress({});
        QVERIFY(reports >= 2);
        QVERIFY(upgrade.WasShown());
        QVERIFY(visible);
        QVERIFY2(label.contains("Upgrading the message store"), qPrintable(label));
        QVERIFY2(label.contains("Counting the messages of each group"), qPrintable(label));
        // Gone at the end.
        QVERIFY(upgrade.Window() == nullptr);
    }

    void ShortUpgradePassesUnseen() {
        TTestHome home;
        CopyOldStore(home);
        ui::TStoreUpgradeProgress upgrade(std::chrono::seconds(30));
        TDM::SetUpgradeProgress(
            [&](const std::string& what, int64_t done, int64_t total) { upgrade.Report(what, done, total); });
        {
            TDM dm(home.Path());
            QVERIFY(HasGroupCounts(dm.Connection()));
        }
        TDM::SetUpgradeProgress({});
        QVERIFY(!upgrade.WasShown());
        QVERIFY(upgrade.Window() == nullptr);
    }
};

QTEST_MAIN(TestStoreUpgrade)
#include "test_store_upgrade.moc"
