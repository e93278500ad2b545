/*
 * Qt Test cases for the account options dialog, the accounts list, the first-run wizard and the
 * texts taken from a language file. Each case builds its own private home with a store, through
 * TFixture or TWindowHome. The modal windows a click opens are answered by handlers queued
 * beforehand with OnNextModal, AnswerInput or AnswerMessage. Those handlers poll from the nested
 * event loop, so each must be set up before the click that opens its window. Results are checked
 * both in the controls and by reading TServer objects or row counts back from the store.
 */
#include "UiTestUtil.h"

#include "app/LangFile.h"
#include "model/Identities.h"
#include "model/Servers.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/TestHome.h"
#include "ui/AccountOptionsForm.h"
#include "ui/AccountsForm.h"
#include "ui/FirstRunWizard.h"
#include "ui/InputText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

using namespace tarnel;
using namespace tarnel::ui;
using namespace tarnel::test;

namespace {

// A picture of the whole screen when asked for (TARNEL_SCREENSHOTS names the folder).
void Shot(const char* name) {
    // Does nothing unless TARNEL_SCREENSHOTS is set; the 400 ms wait lets the window paint before
    // the import command grabs the root window.
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

// Closes the next message box, remembering its text.
void DismissMessage(QString* text, QWidget* besides) {
    // The besides widget is the dialog that is already modal, so only the message box it opens is
    // answered.
    AnswerMessage(text, besides);
}

int64_t ServerRows() {
    // -1 when the query yields no value, which no real count can equal.
    return SelectInteger("select count(*) from servers").value_or(-1);
}

int AddIdentity(const char* name, bool isDefault) {
    // Writes the identity row directly with SQL, the name doubling as display name and giving the
    // address "<name>@example.org"; returns the new row's ID.
    TQuery q("insert into identities (Name, DisplayName, EMail, DefaultID) values (:N, :D, :E, :Def)");
    q.SetString("N", name).SetString("D", name).SetString("E", std::string(name) + "@example.org");
    q.SetBoolean("Def", isDefault);
    q.ExecSQL();
    return static_cast<int>(q.LastInsertID());
}

// A private home with a store; the language file is the private program folder's (empty unless
// a test writes one).
struct TFixture {
    test::TTestHome Home;
    // Members start in declaration order: the home first, then its private program folder, then
    // the store on the home's path.
    std::string Program = Home.UsePrivateProgramDir();
    TDM DM{Home.Path()};
    // Freeing the language file on both ends keeps a lang.ini loaded by one test from reaching the
    // next.
    TFixture() { FreeLangFile(); }
    ~TFixture() { FreeLangFile(); }
};

} // namespace

class TestAccountDialogs : public QObject {
    Q_OBJECT
  private slots:
    void optionsShowTheAccountAndApplyFollowsChanges() {
        TFixture f;
        {
            TServer s("news.example.org", false);
            s.SetDisplayName("Example");
            s.SetNNTPTimeout(40);
            s.SetNNTPUsername("left over");
            s.SetNNTPPassword("secret");
        }
        TServer server("news.example.org", false);
        TAccountOptions dialog(server);
        QCOMPARE(dialog.objectName(), QString("AccountOptions"));
        QCOMPARE(Child<QLineEdit>(&dialog, "AccountName")->text(), QString("Example"));
        QCOMPARE(Child<QSpinBox>(&dialog, "Timeout")->value(), 40);
        // The port was never set here, so 119 is the default an account starts with.
        QCOMPARE(Child<QSpinBox>(&dialog, "Port")->value(), 119);
        QVERIFY(Child<QRadioButton>(&dialog, "NoLogin")->isChecked());
        // No logon: the stored user name and password are not shown and cannot be edited.
        auto* user = Child<QLineEdit>(&dialog, "NNTPUsername");
        auto* password = Child<QLineEdit>(&dialog, "NNTPPassword");
        // With NoLogin the stored "left over" name and "secret" password are not shown.
        QCOMPARE(user->text(), QString());
        QCOMPARE(password->text(), QString());
        QVERIFY(!user->isEnabled() && !password->isEnabled());
        QCOMPARE(password->echoMode(), QLineEdit::Password);

        auto* apply = Child<QPushButton>(&dialog, "Apply");
        // Apply starts disabled, turns on only after a change, and turns off again once it has
        // written the change.
        QVERIFY(!apply->isEnabled());
        Child<QSpinBox>(&dialog, "Timeout")->setValue(90);
        QVERIFY(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(!apply->isEnabled());
        // A fresh TServer reads the store, so the 90 must have been written by Apply, not just
        // held by the dialog.
        QCOMPARE(TServer("news.example.org", false).NNTPTimeout(), 90);

        // Each kind of control counts as a change.
        const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> edits = {
            {"AccountName", [](QWidget* d) { Child<QLineEdit>(d, "AccountName")->setText("Other"); }},
            {"NNTP", [](QWidget* d) { Child<QLineEdit>(d, "NNTP")->setText("news2.example.org"); }},
            {"Port", [](QWidget* d) { Child<QSpinBox>(d, "Port")->setValue(1119); }},
            {"ForceLogin", [](QWidget* d) { Child<QRadioButton>(d, "ForceLogin")->setChecked(true); }},
            {"NeverUseQP", [](QWidget* d) { Child<QCheckBox>(d, "NeverUseQP")->toggle(); }},
            {"SecurityStartTLS",
             [](QWidget* d) { Child<QRadioButton>(d, "SecurityStartTLS")->setChecked(true); }},
            {"Compress", [](QWidget* d) { Child<QCheckBox>(d, "Compress")->toggle(); }},
        };
        for (const auto& [name, edit] : edits) {
            // A fresh dialog for each edit, so no earlier edit has enabled Apply already; the name
            // labels any failure.
            TAccountOptions d(server);
            QVERIFY2(!Child<QPushButton>(&d, "Apply")->isEnabled(), name);
            edit(&d);
            QVERIFY2(Child<QPushButton>(&d, "Apply")->isEnabled(), name);
        }
    }

    // The three kinds of security and compression, chosen with the mouse on the Advanced page:
    // TLS from the start switches to its port and back; STARTTLS keeps the plain one.
    void securityChoicesAndCompressionReachTheStore() {
        TFixture f;
        TServer server("news.example.org", false);
        TAccountOptions dialog(server);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* tree = Child<QTreeWidget>(&dialog, "OptionsTree");
        // The fourth child of the tree's root is taken as the Advanced page.
        QTreeWidgetItem* advanced = tree->topLevelItem(0)->child(3);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(advanced).center());
        auto* none = Child<QRadioButton>(&dialog, "SecurityNone");
        auto* startTls = Child<QRadioButton>(&dialog, "SecurityStartTLS");
        auto* tls = Child<QRadioButton>(&dialog, "SecurityTLS");
        auto* compress = Child<QCheckBox>(&dialog, "Compress");
        auto* port = Child<QSpinBox>(&dialog, "Port");
        // Waits for the page to appear after the click.
        QTRY_VERIFY(tls->isVisible());
        // The buttons stretch across the page: a click lands on their indicator.
        auto click = [](QAbstractButton* b) {
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
        };
        // A new account starts with no security and with compression on.
        QVERIFY(none->isChecked() && compress->isChecked());

        click(tls);
        // TLS from the start moves the port from 119 to 563.
        QCOMPARE(port->value(), 563);
        click(compress);
        Shot("53-account-security-tls");
        QTest::mouseClick(Child<QPushButton>(&dialog, "Apply"), Qt::LeftButton);
        {
            TServer stored("news.example.org", false);
            QCOMPARE(stored.Security(), TSecurity::ImplicitTLS);
            // Secure is true for TLS from the start and false for STARTTLS.
            QVERIFY(stored.Secure());
            QVERIFY(!stored.Compress());
            QCOMPARE(stored.NNTPPort(), 563);
        }

        click(startTls);
        // STARTTLS brings the port back from 563 to 119.
        QCOMPARE(port->value(), 119);
        click(compress);
        Shot("52-account-security-starttls");
        QTest::mouseClick(Child<QPushButton>(&dialog, "OK"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        TServer again("news.example.org", false);
        QCOMPARE(again.Security(), TSecurity::StartTLS);
        QVERIFY(!again.Secure());
        QVERIFY(again.Compress());
        QCOMPARE(again.NNTPPort(), 119);
        // The connection settings built from the account carry the STARTTLS choice.
        QCOMPARE(again.ConnectionSettings().StartTLS, true);

        // The dialog shows what is stored.
        TAccountOptions reopened(again);
        QVERIFY(Child<QRadioButton>(&reopened, "SecurityStartTLS")->isChecked());
        QVERIFY(Child<QCheckBox>(&reopened, "Compress")->isChecked());
    }

    void everyFieldReachesTheStore() {
        TFixture f;
        TServer server("news.example.org", false);
        TAccountOptions dialog(server);
        Child<QLineEdit>(&dialog, "AccountName")->setText("My server");
        // The blanks around the host are stored trimmed; the lookup below by "reader.example.net"
        // depends on it.
        Child<QLineEdit>(&dialog, "NNTP")->setText("  reader.example.net ");
        Child<QSpinBox>(&dialog, "Port")->setValue(8119);
        Child<QSpinBox>(&dialog, "Timeout")->setValue(120);
        Child<QCheckBox>(&dialog, "NeverUseQP")->setChecked(true);
        Child<QRadioButton>(&dialog, "NormalLogin")->setChecked(true);
        Child<QLineEdit>(&dialog, "NNTPUsername")->setText("reader");
        Child<QLineEdit>(&dialog, "NNTPPassword")->setText("pa ss");
        QTest::mouseClick(Child<QPushButton>(&dialog, "OK"), Qt::LeftButton);

        // Still one row, and the same ID below: the account was changed in place, not added.
        QCOMPARE(ServerRows(), 1);
        TServer stored("reader.example.net", false);
        QCOMPARE(stored.ID(), server.ID());
        QCOMPARE(stored.DisplayName(), std::string("My server"));
        QCOMPARE(stored.NNTPPort(), 8119);
        QCOMPARE(stored.NNTPTimeout(), 120);
        // The timeout is kept in seconds; TimeoutMs gives 120 × 1000 = 120000.
        QCOMPARE(stored.TimeoutMs(), 120000);
        QVERIFY(stored.NeverUseQP());
        QCOMPARE(stored.NNTPLogin(), TLoginMode::NormalLogin);
        QCOMPARE(stored.NNTPUsername(), std::string("reader"));
        QCOMPARE(stored.NNTPPassword(), std::string("pa ss"));
    }

    void noLoginClearsUserAndPassword() {
        TFixture f;
        {
            TServer s("news.example.org", false);
            s.SetNNTPLogin(TLoginMode::ForceLogin);
            s.SetNNTPUsername("reader");
            s.SetNNTPPassword("secret");
        }
        TServer server("news.example.org", false);
        TAccountOptions dialog(server);
        QVERIFY(Child<QRadioButton>(&dialog, "ForceLogin")->isChecked());
        QCOMPARE(Child<QLineEdit>(&dialog, "NNTPUsername")->text(), QString("reader"));
        QCOMPARE(Child<QLineEdit>(&dialog, "NNTPPassword")->text(), QString("secret"));
        // A real click, so the dialog's reaction to the button runs: the login fields turn off and
        // Apply turns on.
        QTest::mouseClick(Child<QRadioButton>(&dialog, "NoLogin"), Qt::LeftButton);
        QVERIFY(!Child<QLineEdit>(&dialog, "NNTPUsername")->isEnabled());
        QVERIFY(Child<QPushButton>(&dialog, "Apply")->isEnabled());
        QTest::mouseClick(Child<QPushButton>(&dialog, "Apply"), Qt::LeftButton);

        TServer stored("news.example.org", false);
        QCOMPARE(stored.NNTPLogin(), TLoginMode::NoLogin);
        // Choosing NoLogin empties the stored name and password, not just their fields.
        QCOMPARE(stored.NNTPUsername(), std::string());
        QCOMPARE(stored.NNTPPassword(), std::string());
    }

    void identityChoice() {
        TFixture f;
        const int first = AddIdentity("First", false);
        const int standard = AddIdentity("Standard", true);
        const int third = AddIdentity("Third", false);
        Q_UNUSED(first);
        TServer server("news.example.org", false);
        // A new account holds -1, which the dialog shows as the default identity.
        QCOMPARE(server.Identity(), -1);
        {
            // -1 shows the default identity; applying another change keeps -1.
            TAccountOptions dialog(server);
            auto* combo = Child<QComboBox>(&dialog, "IdentityName");
            // Each entry's data is an identity ID, so currentData compares directly with the IDs
            // AddIdentity returned.
            QCOMPARE(combo->count(), 3);
            QCOMPARE(combo->currentData().toInt(), standard);
            // Only the timeout changes, so OK writes the account, and the identity must stay -1
            // rather than become standard's ID.
            Child<QSpinBox>(&dialog, "Timeout")->setValue(30);
            QTest::mouseClick(Child<QPushButton>(&dialog, "OK"), Qt::LeftButton);
            QCOMPARE(TServer("news.example.org", false).Identity(), -1);
        }
        {
            TAccountOptions dialog(server);
            auto* combo = Child<QComboBox>(&dialog, "IdentityName");
            // Picked by ID with findData, not by position in the list.
            combo->setCurrentIndex(combo->findData(third));
            QVERIFY(Child<QPushButton>(&dialog, "Apply")->isEnabled());
            QTest::mouseClick(Child<QPushButton>(&dialog, "OK"), Qt::LeftButton);
            QCOMPARE(TServer("news.example.org", false).Identity(), third);
        }
        {
            // A stored identity is shown as itself; clearing the choice stores -1.
            TAccountOptions dialog(server);
            auto* combo = Child<QComboBox>(&dialog, "IdentityName");
            QCOMPARE(combo->currentData().toInt(), third);
            // An index of -1 leaves no choice, which is stored as -1.
            combo->setCurrentIndex(-1);
            QTest::mouseClick(Child<QPushButton>(&dialog, "OK"), Qt::LeftButton);
            QCOMPARE(TServer("news.example.org", false).Identity(), -1);
        }
    }

    void hostNameAndTextsAreRefusedWhenAnAccountCannotHoldThem() {
        TFixture f;
        // Created first so that its host is taken when the first case renames news.example.org to
        // it.
        TServer other("other.example.org", false);
        TServer server("news.example.org", false);
        const struct {
            const char* name;
            const char* host;
            const char* message;
        } cases[] = {
            {"Renamed", "other.example.org", "Another account already uses this news server name"},
            {"Renamed", "   ", "Enter the name of the news server"},
            {"Renamed", "bad host.example.org", "'bad host.example.org' is not a host name or an IP address"},
            {"Tab\tName", "news.example.org",
             "the account name holds control characters or text that is not UTF-8"},
        };
        for (const auto& c : cases) {
            TAccountOptions dialog(server);
            dialog.show();
            Child<QLineEdit>(&dialog, "AccountName")->setText(c.name);
            Child<QLineEdit>(&dialog, "NNTP")->setText(c.host);
            QString message;
            // Queued before the OK click, since the message box runs its own event loop and OK
            // does not return until it closes.
            DismissMessage(&message, &dialog);
            QTest::mouseClick(Child<QPushButton>(&dialog, "OK"), Qt::LeftButton);
            // QTRY_COMPARE waits for the polling handler to have filled the text in.
            QTRY_COMPARE(message, QString(c.message));
            // The dialog stays open and nothing at all was written.
            QVERIFY2(dialog.isVisible(), c.host);
            // Apply stays enabled, because the refused changes were never written.
            QVERIFY(Child<QPushButton>(&dialog, "Apply")->isEnabled());
            TServer stored("news.example.org", false);
            QCOMPARE(stored.DisplayName(), std::string("news.example.org"));
            QCOMPARE(TServer("other.example.org", false).DisplayName(), std::string("other.example.org"));
            // Still two rows: a refused host neither adds an account nor changes one.
            QCOMPARE(ServerRows(), 2);
        }
    }

    void accountsAddRemoveAndProperties() {
        TFixture f;
        TServers servers;
        // Beta is added before Alpha, and the first row shows Beta below.
        servers.Add("news.example.org").SetDisplayName("Beta");
        servers.Add("other.example.org").SetDisplayName("Alpha");
        TAccounts dialog(servers);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.objectName(), QString("Accounts"));
        QCOMPARE(dialog.windowTitle(), QString("Accounts"));
        auto* list = Child<QTreeWidget>(&dialog, "AccountList");
        auto* remove = Child<QPushButton>(&dialog, "Remove");
        auto* properties = Child<QPushButton>(&dialog, "Properties");
        QCOMPARE(list->topLevelItemCount(), 2);
        // Name, host, port and TLS.
        QTreeWidgetItem* beta = list->topLevelItem(0);
        QCOMPARE(QStringList({beta->text(0), beta->text(1), beta->text(2), beta->text(3)}),
                 QStringList({"Beta", "news.example.org", "119", "No"}));
        // With no row selected, Remove and Properties are off.
        QVERIFY(!remove->isEnabled() && !properties->isEnabled());

        // Add: the answer is trimmed; Cancel and a known host add nothing.
        QString caption, prompt;
        // The answer is queued before the click; caption and prompt are caught from the InputText
        // window it answers.
        AnswerInput(QString("  third.example.org "), &caption, &prompt);
        QTest::mouseClick(Child<QPushButton>(&dialog, "Add"), Qt::LeftButton);
        QCOMPARE(caption, QString("Create a new account"));
        QCOMPARE(prompt, QString("Enter the news server name"));
        QCOMPARE(servers.Count(), 3);
        QVERIFY(servers.FindByHost("third.example.org"));
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(2)->text(1), QString("third.example.org"));
        // An empty optional clicks Cancel; news.example.org is a host already known; neither adds
        // a row.
        for (std::optional<QString> answer :
             {std::optional<QString>(), std::optional<QString>("news.example.org")}) {
            AnswerInput(answer);
            QTest::mouseClick(Child<QPushButton>(&dialog, "Add"), Qt::LeftButton);
            QCOMPARE(servers.Count(), 3);
            QCOMPARE(ServerRows(), 3);
        }
        // A blank answer or a host that is not a host name is refused with the reason, and the
        // prompt comes back with the answer to mend (here cancelled).
        const struct {
            const char* answer;
            const char* reason;
        } refused[] = {
            {"  ", "Enter the name of the news server"},
            {"bad host!", "'bad host!' is not a host name or an IP address"},
            {"evil\x1b[2J.example.org", "'evil\\x1b[2J.example.org' is not a host name or an IP address"}};
        // Three windows open in turn: the prompt, the message box, then the prompt again with the
        // refused text. The "answered" property set by OnNextModal keeps the second prompt from
        // being taken for the first.
        for (const auto& r : refused) {
            QString message, again;
            AnswerInput(QString(r.answer));
            DismissMessage(&message, &dialog);
            OnNextModal(
                [&again](QWidget* w) {
                    again = Child<QLineEdit>(w, "Edit")->text();
                    QTest::mouseClick(Child<QPushButton>(w, "Cancel"), Qt::LeftButton);
                },
                &dialog, [](QWidget* w) { return w->objectName() == "InputText"; });
            QTest::mouseClick(Child<QPushButton>(&dialog, "Add"), Qt::LeftButton);
            QCOMPARE(message, QString(r.reason));
            QCOMPARE(again, QString(r.answer));
            QCOMPARE(ServerRows(), 3);
        }

        // An account stored by another program meanwhile joins the list when it is rebuilt.
        TTable::Insert("servers", {{"NNTP", std::string("cli.example.org")},
                                   {"DisplayName", std::string("From the command line")},
                                   {"NNTPPort", int64_t(563)},
                                   {"Secure", true},
                                   {"NNTPTimeout", int64_t(15)},
                                   {"Identity", int64_t(-1)}});

        // Properties by double click: the changed name shows in the rebuilt list.
        list->setCurrentItem(list->topLevelItem(0));
        // Selecting a row is what turns Remove and Properties on.
        QVERIFY(remove->isEnabled() && properties->isEnabled());
        // The accounts dialog is excluded, so the handler only takes the AccountOptions window
        // that the double click opens.
        OnNextModal(
            [](QWidget* w) {
                QCOMPARE(w->objectName(), QString("AccountOptions"));
                Child<QLineEdit>(w, "AccountName")->setText("Gamma");
                QTest::mouseClick(Child<QPushButton>(w, "OK"), Qt::LeftButton);
            },
            &dialog);
        // A real double click: press and release, then the double-click event.
        const QPoint row = list->visualItemRect(list->topLevelItem(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        // The single click comes first, as a real double click starts with a press and release.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
        QCOMPARE(list->topLevelItem(0)->text(0), QString("Gamma"));
        QCOMPARE(servers.FindByHost("news.example.org")->DisplayName(), std::string("Gamma"));
        // Three accounts plus the one inserted through SQL: the rebuild after the options dialog
        // picked it up.
        QCOMPARE(list->topLevelItemCount(), 4);
        QTreeWidgetItem* cli = list->topLevelItem(3);
        // 563 is the stored port, and Secure true shows as "Yes".
        QCOMPARE(QStringList({cli->text(0), cli->text(1), cli->text(2), cli->text(3)}),
                 QStringList({"From the command line", "cli.example.org", "563", "Yes"}));

        // Remove: at once, without a question.
        list->setCurrentItem(list->topLevelItem(0));
        // The first row is now Gamma, news.example.org; it goes without any question.
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), 3);
        QVERIFY(!servers.FindByHost("news.example.org"));
        // The row is gone from the store as well as from the list and the servers object.
        QCOMPARE(SelectInteger("select count(*) from servers where NNTP = 'news.example.org'"), 0);
        QVERIFY(!remove->isEnabled() && !properties->isEnabled());
        // No busy cursor is left behind after the removal.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // The first-run wizard takes only an address the command line's "identity add" takes, and
    // stores it without the blanks around it.
    void firstRunWizardChecksTheAddress() {
        TWindowHome home;
        ui::TFirstRunWizard wizard;
        QStringList refused;
        int stayed = 0;
        // Runs inside wizard.Execute's event loop, once the wizard has opened as a modal window.
        OnNextModal([&](QWidget* w) {
            auto* next = Child<QPushButton>(w, "NextButton");
            QTest::mouseClick(next, Qt::LeftButton);
            Child<QLineEdit>(w, "IdentityName")->setText("Anne Reader");
            for (const char* bad : {"not an address", "anne@", "<anne@example.org>", "anne@exa mple.org"}) {
                Child<QLineEdit>(w, "IdentityEMail")->setText(bad);
                QString text;
                // The wizard itself is passed as besides, so only the message box its Next click
                // opens is answered.
                AnswerMessage(&text, w);
                QTest::mouseClick(next, Qt::LeftButton);
                refused << text;
                // Counts the refused addresses after which wizard.Counter() still equals 2.
                stayed += wizard.Counter() == 2;
            }
            Child<QLineEdit>(w, "IdentityEMail")->setText("  anne@example.org ");
            // Three more Next clicks go through to the end of the wizard, so Execute returns true.
            for (int i = 0; i < 3; ++i)
                QTest::mouseClick(next, Qt::LeftButton);
        });
        QVERIFY(wizard.Execute());
        QCOMPARE(stayed, 4);
        QCOMPARE(refused.size(), 4);
        QVERIFY2(refused[0].startsWith("'not an address': "), qPrintable(refused[0]));
        for (const QString& text : refused)
            QVERIFY2(text.contains(
                         QString::fromStdString(EMailAddressProblem(text.section('\'', 1, 1).toStdString()))),
                     qPrintable(text));
        // One identity, stored with the blanks around the address removed.
        QCOMPARE(SelectInteger("select count(*) from identities where EMail = 'anne@example.org'"), 1);
    }

    void textsFromTheLanguageFile() {
        TFixture f;
        // The file holds a backslash followed by r and n as plain text, not a line break.
        test::WriteFile(f.Program + "lang.ini", "[Accounts]\r\n"
                                                "FormCaption=Konten\r\n"
                                                "Add=Neu\\r\\nKonto\r\n"
                                                "Add_Hint=Ein Konto anlegen\r\n"
                                                "AddMessage1=Neues Konto\r\n"
                                                "[AccountOptions]\r\n"
                                                "NoLogin=Keine Anmeldung\r\n"
                                                "AccountNameLabel=Konto\\r\\nname:\r\n"
                                                "LoginGroup=Anmeldung\r\n"
                                                "ServerHeader=Verbindung\r\n");
        // Frees any loaded language file so the next text lookup reads the lang.ini just written.
        FreeLangFile();
        TServers servers;
        TAccounts accounts(servers);
        QCOMPARE(accounts.windowTitle(), QString("Konten"));
        // A button shows the backslashes as they stand; a label turns them into a line break.
        QCOMPARE(Child<QPushButton>(&accounts, "Add")->text(), QString("Neu\\r\\nKonto"));
        QCOMPARE(Child<QPushButton>(&accounts, "Add")->toolTip(), QString("Ein Konto anlegen"));
        // Remove has no entry in the file, so its built-in English text is used.
        QCOMPARE(Child<QPushButton>(&accounts, "Remove")->text(), QString("&Remove"));
        QString caption, prompt;
        // std::nullopt answers Cancel; AddAccount is called directly instead of through the
        // button.
        AnswerInput(std::nullopt, &caption, &prompt);
        accounts.AddAccount();
        QCOMPARE(caption, QString("Neues Konto"));
        // AddMessage2 is not in the file, so the prompt keeps its English text while the caption
        // is translated.
        QCOMPARE(prompt, QString("Enter the news server name"));

        TServer server("news.example.org", false);
        TAccountOptions options(server);
        // The [AccountOptions] section gives no FormCaption, so the title stays English.
        QCOMPARE(options.windowTitle(), QString("Account Properties"));
        QCOMPARE(Child<QRadioButton>(&options, "NoLogin")->text(), QString("Keine Anmeldung"));
        QCOMPARE(Child<QLabel>(&options, "AccountNameLabel")->text(), QString("Konto\nname:"));
        QCOMPARE(Child<QGroupBox>(&options, "LoginGroup")->title(), QString("Anmeldung"));
        QCOMPARE(Child<QLabel>(&options, "ServerHeader")->text(), QString("Verbindung"));
        QTreeWidgetItem* root = Child<QTreeWidget>(&options, "OptionsTree")->topLevelItem(0);
        QCOMPARE(root->text(0), QString("Settings"));
        // The second page's entry takes the ServerHeader text, the same key as the label, while
        // the root keeps "Settings".
        QCOMPARE(root->child(1)->text(0), QString("Verbindung"));
    }
};

// QTEST_MAIN makes the QApplication and runs every private slot in turn.
QTEST_MAIN(TestAccountDialogs)
#include "test_account_dialogs.moc"
