#include "app/LangFile.h"
#include "nntp/Servers.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/TestHome.h"
#include "ui/AccountOptionsForm.h"
#include "ui/AccountsForm.h"
#include "ui/InputText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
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

namespace {

// Runs the handler on the next modal window that opens (other than the one given), from the event
// loop that window runs.
void OnNextModal(std::function<void(QWidget*)> handler, QWidget* besides = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handler, besides] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == besides || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        handler(modal);
    });
    timer->start();
}

// Answers the InputText dialog: types the text and clicks OK, or Cancel when text is empty.
void AnswerInput(std::optional<QString> text, QString* caption = nullptr, QString* prompt = nullptr) {
    OnNextModal([=](QWidget* dialog) {
        QVERIFY(dialog->objectName() == "InputText");
        if (caption) *caption = dialog->windowTitle();
        if (prompt) *prompt = dialog->findChild<QLabel*>("Prompt")->text();
        if (text) {
            dialog->findChild<QLineEdit*>("Edit")->setText(*text);
            QTest::mouseClick(dialog->findChild<QPushButton*>("OK"), Qt::LeftButton);
        } else {
            QTest::mouseClick(dialog->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
        }
    });
}

// Closes the next message box, remembering its text.
void DismissMessage(QString* text, QWidget* besides) {
    OnNextModal(
        [text](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            *text = box->text();
            box->accept();
        },
        besides);
}

int64_t ServerRows() { return SelectInteger("select count(*) from servers").value_or(-1); }

int AddIdentity(const char* name, bool isDefault) {
    TQuery q("insert into identities (Name, DisplayName, EMail, DefaultID) values (:N, :D, :E, :Def)");
    q.SetString("N", name).SetString("D", name).SetString("E", std::string(name) + "@example.org");
    q.SetBoolean("Def", isDefault);
    q.ExecSQL();
    return static_cast<int>(q.LastInsertID());
}

template <typename T> T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(name);
    if (!c) qFatal("no control %s", name);
    return c;
}

// A private home with a store; the language file is the private program folder's (empty unless
// a test writes one).
struct TFixture {
    test::TTestHome Home;
    std::string Program = Home.UsePrivateProgramDir();
    TDM DM{Home.Path()};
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
        QCOMPARE(Child<QSpinBox>(&dialog, "Port")->value(), 119);
        QVERIFY(Child<QRadioButton>(&dialog, "NoLogin")->isChecked());
        // No logon: the stored user name and password are not shown and cannot be edited.
        auto* user = Child<QLineEdit>(&dialog, "NNTPUsername");
        auto* password = Child<QLineEdit>(&dialog, "NNTPPassword");
        QCOMPARE(user->text(), QString());
        QCOMPARE(password->text(), QString());
        QVERIFY(!user->isEnabled() && !password->isEnabled());
        QCOMPARE(password->echoMode(), QLineEdit::Password);

        auto* apply = Child<QPushButton>(&dialog, "Apply");
        QVERIFY(!apply->isEnabled());
        Child<QSpinBox>(&dialog, "Timeout")->setValue(90);
        QVERIFY(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(!apply->isEnabled());
        QCOMPARE(TServer("news.example.org", false).NNTPTimeout(), 90);

        // Each kind of control counts as a change.
        const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> edits = {
            {"AccountName", [](QWidget* d) { Child<QLineEdit>(d, "AccountName")->setText("Other"); }},
            {"NNTP", [](QWidget* d) { Child<QLineEdit>(d, "NNTP")->setText("news2.example.org"); }},
            {"Port", [](QWidget* d) { Child<QSpinBox>(d, "Port")->setValue(1119); }},
            {"ForceLogin", [](QWidget* d) { Child<QRadioButton>(d, "ForceLogin")->setChecked(true); }},
            {"NeverUseQP", [](QWidget* d) { Child<QCheckBox>(d, "NeverUseQP")->toggle(); }},
            {"Secure", [](QWidget* d) { Child<QCheckBox>(d, "Secure")->toggle(); }},
        };
        for (const auto& [name, edit] : edits) {
            TAccountOptions d(server);
            QVERIFY2(!Child<QPushButton>(&d, "Apply")->isEnabled(), name);
            edit(&d);
            QVERIFY2(Child<QPushButton>(&d, "Apply")->isEnabled(), name);
        }
    }
};

QTEST_MAIN(TestAccountDialogs)
#include "test_account_dialogs.moc"
