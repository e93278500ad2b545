/*
 * Builds a small stored newsgroup and checks that TMessageTreeModel turns its message list into a
 * tree of threads, sorts each level by column and direction, and shows unread counts, fonts and
 * icons. It also checks that the model walks messages in tree order for navigation. TThreeThreads
 * stores six rows, linked by References, and loads the group's list. Each test then points a new
 * model at that list with SetList before reading it, and QAbstractItemModelTester checks the
 * model's consistency as it changes.
 */
#include "UiTestUtil.h"

#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "ui/MessageTreeModel.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QtTest>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMessageTreeModel;

namespace {

// Three threads: "Alpha" with three replies (one a reply to a reply), "Beta" alone, "gamma" alone.
struct TThreeThreads : TWindowHome {
    // Servers is declared before Group, and members are built in declaration order, so Group's
    // initializer can use it.
    TServers Servers;
    TNewsgroup& Group = Servers.Add("news.example.org").Newsgroups().Subscribe("alt.test");
    TThreeThreads() {
        // All rows share one date and differ only in time, so times alone set the order of dates.
        // Each row is stored under the group's ID with n as its article number.
        auto row = [&](int n, const char* id, const char* subject, const char* refs, const char* time,
                       int lines, const char* from) {
            TRow r;
            r.MessageID = id;
            r.Subject = subject;
            r.References = refs;
            r.Date = std::string("Sat, 12 Dec 2026 ") + time + " +0000";
            r.Lines = lines;
            r.From = from;
            StoreRow(Group.ID(), n, r);
        };
        row(1, "<a1@x>", "Alpha", "", "10:00:00", 5, "Mike <m@x>");
        row(2, "<b1@x>", "Beta", "", "09:00:00", 100, "Anne <a@x>");
        row(3, "<a2@x>", "Re: Alpha", "<a1@x>", "12:00:00", 50, "Zoe <z@x>");
        row(4, "<a3@x>", "Re: Alpha", "<a1@x>", "11:00:00", 7, "Bob <b@x>");
        row(5, "<c1@x>", "gamma", "", "14:00:00", 1, "Carl <c@x>");
        // a4 lists a1 then a2, and the tests expect it below Zoe's a2, not directly under a1.
        row(6, "<a4@x>", "Re: Alpha", "<a1@x> <a2@x>", "13:00:00", 3, "Dora <d@x>");
        // Loaded once, after every row is stored, so the list sees all six.
        Group.Messages().Load();
    }
};

// Collects the display text of one column for every row under parent (top level by default).
QStringList Column(TMessageTreeModel& model, int column, const QModelIndex& parent = {}) {
    QStringList out;
    for (int r = 0; r < model.rowCount(parent); ++r)
        out << model.index(r, column, parent).data().toString();
    return out;
}

// Turns a record into its Message-ID, or "none" for kNoRecord, so the end of a walk shows up in
// compared lists.
QString IdOf(TMessageTreeModel& model, int32_t record) {
    if (record == kNoRecord) return "none";
    return QString::fromStdString(
        TNewsMessage(model.List()->Data(), static_cast<uint32_t>(record)).MessageID());
}

} // namespace

class TestMessageTreeModel : public QObject {
    Q_OBJECT
  private slots:
    void threadsAndTheirTexts() {
        TThreeThreads f;
        TMessageTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.SetList(&f.Group.Messages(), false);
        QCOMPARE(model.rowCount(), 3);
        // Newest thread first (the stored default: column 2, direction 0).
        QCOMPARE(Column(model, 0), QStringList({"gamma", "Alpha (3)", "Beta"}));
        QCOMPARE(Column(model, 1), QStringList({"Carl <c@x>", "Mike <m@x>", "Anne <a@x>"}));
        // Column 3 holds the line counts: gamma 1, Alpha 5, Beta 100.
        QCOMPARE(Column(model, 3), QStringList({"1", "5", "100"}));
        QVERIFY(!model.index(0, 2).data().toString().isEmpty());
        const QModelIndex alpha = model.index(1, 0);
        QVERIFY(model.hasChildren(alpha));
        QVERIFY(!model.hasChildren(model.index(0, 0)));
        // Replies sorted by the same rule, each level on its own; a reply to a reply lies below it.
        QCOMPARE(Column(model, 1, alpha), QStringList({"Zoe <z@x>", "Bob <b@x>"}));
        QCOMPARE(Column(model, 1, model.index(0, 0, alpha)), QStringList({"Dora <d@x>"}));
        QCOMPARE(model.parent(model.index(0, 0, model.index(0, 0, alpha))), model.index(0, 0, alpha));
        // Only the levels asked for were sorted and kept.
        QVERIFY(model.MemoryUsed() < 1024);

        // Reading a reply lowers the count behind the root's subject.
        model.Message(model.index(1, 0, alpha)).SetRead(true);
        QCOMPARE(model.index(1, 0).data().toString(), QString("Alpha (2)"));
        // Unread messages are bold, read ones are not.
        ui::TMessageFonts fonts = ui::LoadMessageFonts(QFont());
        model.SetLook(fonts, false, false);
        QVERIFY(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!model.index(1, 0, alpha).data(Qt::FontRole).value<QFont>().bold());
        // Icons: a download mark on a reply shows on it and on its root.
        f.Group.Messages().ApplyAction(model.Message(model.index(0, 0, alpha)), maMarkForDownload);
        QVERIFY(!model.index(0, 0, alpha).data(Qt::DecorationRole).isNull());
        QVERIFY(!model.index(1, 0).data(Qt::DecorationRole).isNull());
        QVERIFY(model.index(2, 0).data(Qt::DecorationRole).isNull());
    }

    void sortingByEachColumn() {
        TThreeThreads f;
        TMessageTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.SetList(&f.Group.Messages(), false);
        // Each case gives a column and direction, then the expected roots and Alpha's direct
        // replies. Direction 0 sorts descending: by lines, Beta 100, Alpha 5, gamma 1; by author,
        // Mike, Carl, Anne. Column -1 gives article order 1, 2, 5.
        const struct {
            int column, direction;
            QStringList roots, alphaReplies;
        } cases[] = {
            {2, 0, {"gamma", "Alpha (3)", "Beta"}, {"Zoe <z@x>", "Bob <b@x>"}},
            {2, 1, {"Beta", "Alpha (3)", "gamma"}, {"Bob <b@x>", "Zoe <z@x>"}},
            // Subjects from Z to A without regard to case; the replies' subjects are equal, so
            // they keep their thread order.
            {0, 0, {"gamma", "Beta", "Alpha (3)"}, {"Zoe <z@x>", "Bob <b@x>"}},
            {0, 1, {"Alpha (3)", "Beta", "gamma"}, {"Zoe <z@x>", "Bob <b@x>"}},
            {1, 0, {"Alpha (3)", "gamma", "Beta"}, {"Zoe <z@x>", "Bob <b@x>"}},
            {3, 0, {"Beta", "Alpha (3)", "gamma"}, {"Zoe <z@x>", "Bob <b@x>"}},
            {3, 1, {"gamma", "Alpha (3)", "Beta"}, {"Bob <b@x>", "Zoe <z@x>"}},
            {-1, 0, {"Alpha (3)", "Beta", "gamma"}, {"Zoe <z@x>", "Bob <b@x>"}},
        };
        for (const auto& c : cases) {
            model.Sort(c.column, c.direction);
            QCOMPARE(Column(model, 0), c.roots);
            // Alpha's row moves with each sort, so it is looked up before its replies are read.
            const int alpha = c.roots.indexOf("Alpha (3)");
            QCOMPARE(Column(model, 1, model.index(alpha, 0)), c.alphaReplies);
        }
    }

    void treeOrderForNavigation() {
        TThreeThreads f;
        TMessageTreeModel model;
        model.SetList(&f.Group.Messages(), false);
        QStringList forward;
        // The walk is depth-first: c1, then a1 and its subtree a2, a4 (under a2), a3, then b1.
        for (int32_t r = model.First(); r != kNoRecord; r = model.Next(static_cast<uint32_t>(r)))
            forward << IdOf(model, r);
        QCOMPARE(forward, QStringList({"<c1@x>", "<a1@x>", "<a2@x>", "<a4@x>", "<a3@x>", "<b1@x>"}));
        QStringList backward;
        for (int32_t r = model.Last(); r != kNoRecord; r = model.Previous(static_cast<uint32_t>(r)))
            backward << IdOf(model, r);
        // Reversing the backward walk must give the forward one, so Previous undoes Next at every
        // step.
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, forward);
        auto record = [&](const char* id) {
            return static_cast<uint32_t>(f.Group.Messages().Store().FindMessageID(id));
        };
        // NextRoot from a4, deep in Alpha's thread, skips to Beta's root; from b1, the last root,
        // it gives none.
        QCOMPARE(IdOf(model, model.NextRoot(record("<a4@x>"))), QString("<b1@x>"));
        QCOMPARE(IdOf(model, model.NextRoot(record("<b1@x>"))), QString("none"));
        // A reply goes to the root before its own thread.
        QCOMPARE(IdOf(model, model.PreviousRoot(record("<a3@x>"))), QString("<c1@x>"));
        QCOMPARE(IdOf(model, model.PreviousRoot(record("<c1@x>"))), QString("none"));
        // The index of a message deep in a thread is found with its ancestors sorted on the way.
        TMessageTreeModel fresh;
        fresh.SetList(&f.Group.Messages(), false);
        const QModelIndex deep = fresh.IndexOf(record("<a4@x>"));
        QVERIFY(deep.isValid());
        // internalId holds the record number, as the cast shows; two parents up from a4 is a1.
        QCOMPARE(IdOf(fresh, static_cast<int32_t>(deep.parent().parent().internalId())), QString("<a1@x>"));
    }

    void incompleteBinaryPostsAreStruckOut() {
        TWindowHome home;
        TServers servers;
        TNewsgroup& g = servers.Add("news.example.org").Newsgroups().Subscribe("alt.binaries.test");
        // holiday.zip has two of its three parts stored, while other.zip has both of its two.
        const char* subjects[] = {"holiday.zip (1/3)", "holiday.zip (2/3)", "other.zip (1/2)",
                                  "other.zip (2/2)"};
        int n = 0;
        for (const char* s : subjects) {
            TRow r;
            // The IDs run p0 to p3, while ++n gives article numbers 1 to 4.
            r.MessageID = "<p" + std::to_string(n) + "@x>";
            r.Subject = s;
            StoreRow(g.ID(), ++n, r);
        }
        g.Messages().Load();
        TMessageTreeModel model;
        model.SetList(&g.Messages(), true);
        model.SetLook(ui::LoadMessageFonts(QFont()), true, false);
        // Column 0 with direction 1 sorts subjects from A to Z, which puts holiday before other.
        model.Sort(0, 1);
        // The unread parts below each first part show behind its subject.
        QCOMPARE(Column(model, 0), QStringList({"holiday.zip (1/3) (1)", "other.zip (1/2) (1)"}));
        // Only holiday.zip, which is missing part 3, is struck out.
        QVERIFY(model.index(0, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        QVERIFY(!model.index(1, 0).data(Qt::FontRole).value<QFont>().strikeOut());
    }
};

QTEST_MAIN(TestMessageTreeModel)
#include "test_message_tree_model.moc"
