/*
 * Edits one news server account, held by reference, in a four-page dialog and writes the changes
 * back to it. The constructor builds the pages into Frame_, translates the form, fills the
 * identity list and loads the account's values. Only after that does it wire each editor's change
 * signal to SetModified(true), which enables the frame's Apply button. Apply is reached from the
 * frame's Apply action and from accept (OK). It does nothing while Modified_ is false; otherwise
 * it runs Validate, closes pooled connections for the old host and port, and copies every control
 * back into the account.
 */
#include "ui/AccountOptionsForm.h"

#include "app/Exceptions.h"
#include "app/LangFile.h"
#include "app/TextUtils.h"
#include "model/AccountChecks.h"
#include "model/Identities.h"
#include "model/Servers.h"
#include "nntp/ConnectionPool.h"
#include "ui/TranslateForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

// The well-known NNTP ports: 119 for plain connections and STARTTLS, 563 for TLS from the start.
constexpr int kPlainPort = 119;
constexpr int kSecurePort = 563;

// The label is the field's buddy, so its mnemonic moves focus to the field. The object name is how
// UpdateLoginControls finds the user name and password labels again.
QLabel* FieldLabel(const char* name, const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TAccountOptions::TAccountOptions(TServer& server, QWidget* parent)
    : QDialog(parent), Server_(server), Frame_(this, "AccountOptions") {
    setObjectName("AccountOptions");
    setProperty("helpPage", "accounts.htm");
    setWindowTitle("Account Properties");

    // Validate passes page 0 for General and 1 for Server to Frame_.ShowPage, so this order of
    // AddPage calls has to stay.
    BuildGeneral(Frame_.AddPage("GeneralHeader", "General"));
    BuildServer(Frame_.AddPage("ServerHeader", "Server"));
    BuildIdentity(Frame_.AddPage("IdentityHeader", "Identity"));
    BuildAdvanced(Frame_.AddPage("AdvancedHeader", "Advanced"));
    // The frame's Apply button runs Apply through this callback.
    Frame_.Finish([this] { Apply(); });

    // Runs once every named control exists, and before Load puts the account's own texts in.
    TranslateForm(this);
    // Must come before Load, which searches the combo's items for the account's identity.
    LoadIdentities();
    Load();

    // Every edit the user makes enables Apply.
    auto changed = [this] { SetModified(true); };
    for (QLineEdit* e : {AccountName_, NNTP_, Username_, Password_})
        connect(e, &QLineEdit::textChanged, this, changed);
    for (QSpinBox* s : {Port_, Timeout_, Connections_})
        connect(s, &QSpinBox::valueChanged, this, changed);
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{NoLogin_, NormalLogin_, ForceLogin_, NeverUseQP_,
                                                 SecurityNone_, SecurityStartTLS_, SecurityTLS_, Compress_})
        connect(b, &QAbstractButton::toggled, this, changed);
    connect(IdentityName_, &QComboBox::currentIndexChanged, this, changed);
    // toggled fires both when NoLogin_ becomes checked and when another logon choice unchecks it,
    // so this one signal covers every switch between no logon and a logon.
    connect(NoLogin_, &QRadioButton::toggled, this, [this] { UpdateLoginControls(); });
    // TLS from the start has a port of its own; STARTTLS uses the plain one.
    connect(SecurityTLS_, &QRadioButton::toggled, this, [this](bool on) {
        // Checking TLS sets the port to 563. Leaving TLS for None or STARTTLS sets it to 119,
        // replacing any port typed before.
        if (!Loading_) Port_->setValue(on ? kSecurePort : kPlainPort);
    });
    // Takes the layout's preferred size, but never smaller than 580 by 340.
    resize(sizeHint().expandedTo(QSize(580, 340)));
}

// Text is looked up through the frame's language section, with defaultText used when no
// translation exists.
QString TAccountOptions::Lang(const char* key, const char* defaultText) const {
    return Frame_.Lang(key, defaultText);
}

void TAccountOptions::BuildGeneral(QWidget* page) {
    AccountName_ = new QLineEdit(page);
    AccountName_->setObjectName("AccountName");
    NNTP_ = new QLineEdit(page);
    NNTP_->setObjectName("NNTP");
    // The host field accepts at most 128 characters.
    NNTP_->setMaxLength(128);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(FieldLabel("AccountNameLabel", "Account name:", AccountName_, page), AccountName_);
    form->addRow(FieldLabel("NNTPLabel", "News server (NNTP):", NNTP_, page), NNTP_);
}

void TAccountOptions::BuildServer(QWidget* page) {
    auto* group = new QGroupBox("Logon", page);
    group->setObjectName("LoginGroup");
    NoLogin_ = new QRadioButton("The server does not require a logon", group);
    NoLogin_->setObjectName("NoLogin");
    NormalLogin_ = new QRadioButton("Log on when the server asks for it", group);
    NormalLogin_->setObjectName("NormalLogin");
    ForceLogin_ = new QRadioButton("Always log on when connecting", group);
    ForceLogin_->setObjectName("ForceLogin");
    Username_ = new QLineEdit(group);
    Username_->setObjectName("NNTPUsername");
    Password_ = new QLineEdit(group);
    Password_->setObjectName("NNTPPassword");
    Password_->setEchoMode(QLineEdit::Password);

    auto* credentials = new QFormLayout;
    credentials->setContentsMargins(20, 4, 0, 0);
    credentials->addRow(FieldLabel("UsernameLabel", "User name:", Username_, group), Username_);
    credentials->addRow(FieldLabel("PasswordLabel", "Password:", Password_, group), Password_);
    auto* box = new QVBoxLayout(group);
    box->addWidget(NoLogin_);
    box->addWidget(NormalLogin_);
    box->addWidget(ForceLogin_);
    box->addLayout(credentials);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
}

void TAccountOptions::BuildIdentity(QWidget* page) {
    IdentityName_ = new QComboBox(page);
    IdentityName_->setObjectName("IdentityName");
    // The combo is sized for about 24 characters instead of growing to its longest identity name.
    IdentityName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    IdentityName_->setMinimumContentsLength(24);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(FieldLabel("IdentityLabel", "Post to this account as:", IdentityName_, page), IdentityName_);
}

void TAccountOptions::BuildAdvanced(QWidget* page) {
    Port_ = new QSpinBox(page);
    Port_->setObjectName("Port");
    // Any TCP port from 1 to 65535; the spin box clamps values outside that range.
    Port_->setRange(1, 65535);
    auto* security = new QGroupBox("Security", page);
    security->setObjectName("SecurityGroup");
    SecurityNone_ = new QRadioButton("None (plain connection)", security);
    SecurityNone_->setObjectName("SecurityNone");
    SecurityStartTLS_ =
        new QRadioButton("STARTTLS on the plain port (never continues unencrypted)", security);
    SecurityStartTLS_->setObjectName("SecurityStartTLS");
    SecurityTLS_ = new QRadioButton("TLS from the start (secure port)", security);
    SecurityTLS_->setObjectName("SecurityTLS");
    auto* securityBox = new QVBoxLayout(security);
    securityBox->addWidget(SecurityNone_);
    securityBox->addWidget(SecurityStartTLS_);
    securityBox->addWidget(SecurityTLS_);
    Compress_ = new QCheckBox("Use compression where the server offers it (COMPRESS DEFLATE)", page);
    Compress_->setObjectName("Compress");
    Timeout_ = new QSpinBox(page);
    Timeout_->setObjectName("Timeout");
    // Seconds. Load fills it from a millisecond value divided by 1000.
    Timeout_->setRange(1, 3600);
    NeverUseQP_ = new QCheckBox("Never post with quoted-printable encoding", page);
    NeverUseQP_->setObjectName("NeverUseQP");
    Connections_ = new QSpinBox(page);
    Connections_->setObjectName("Connections");
    // The spin box keeps the value within kMinConnections..kMaxConnections, so Apply never writes
    // a count outside that range.
    Connections_->setRange(kMinConnections, kMaxConnections);
    Connections_->setToolTip("Marked messages are downloaded over this many connections at a time");

    auto* form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    // Fields keep their natural width instead of stretching across the page.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(FieldLabel("PortLabel", "Port:", Port_, page), Port_);
    form->addRow(security);
    // An empty label puts the check box in the field column, in line with the spin boxes above it.
    form->addRow(QString(), Compress_);
    form->addRow(FieldLabel("TimeoutLabel", "Server timeout (seconds):", Timeout_, page), Timeout_);
    form->addRow(QString(), NeverUseQP_);
    form->addRow(FieldLabel("ConnectionsLabel", "Connections for downloads:", Connections_, page),
                 Connections_);
}

// Each item stores the identity's ID as an int under Qt::UserRole and its DefaultID flag under
// Qt::UserRole + 1. Load matches on these, and Apply writes the ID back.
void TAccountOptions::LoadIdentities() {
    for (const TIdentityChoice& identity : IdentityChoices()) {
        QString name = QString::fromStdString(identity.Name);
        // A blank or whitespace-only name is replaced by the display name, followed by "
        // <address>" when an e-mail address is present.
        if (name.trimmed().isEmpty()) {
            name = QString::fromStdString(identity.DisplayName);
            const QString mail = QString::fromStdString(identity.EMail);
            if (!mail.isEmpty()) name += " <" + mail + ">";
        }
        IdentityName_->addItem(name, QVariant::fromValue(static_cast<int>(identity.ID)));
        // count() - 1 is the item added on the line above.
        IdentityName_->setItemData(IdentityName_->count() - 1, identity.DefaultID, Qt::UserRole + 1);
    }
}

// Loading_ stays true for the whole copy. SetModified and the TLS port lambda ignore every change
// made while it is set.
void TAccountOptions::Load() {
    Loading_ = true;
    AccountName_->setText(QString::fromStdString(Server_.DisplayName()));
    NNTP_->setText(QString::fromStdString(Server_.NNTP()));
    Port_->setValue(Server_.NNTPPort());
    // Integer division: a stored 30000 ms shows as 30, and 1500 ms shows as 1.
    Timeout_->setValue(Server_.TimeoutMs() / 1000);
    // Any security value other than the two TLS modes shows as None.
    switch (Server_.Security()) {
    case TSecurity::ImplicitTLS:
        SecurityTLS_->setChecked(true);
        break;
    case TSecurity::StartTLS:
        SecurityStartTLS_->setChecked(true);
        break;
    default:
        SecurityNone_->setChecked(true);
        break;
    }
    Compress_->setChecked(Server_.Compress());
    Connections_->setValue(Server_.Connections());
    NeverUseQP_->setChecked(Server_.NeverUseQP());
    // Any login mode other than Normal or Force shows as no logon.
    switch (Server_.NNTPLogin()) {
    case TLoginMode::NormalLogin:
        NormalLogin_->setChecked(true);
        break;
    case TLoginMode::ForceLogin:
        ForceLogin_->setChecked(true);
        break;
    default:
        NoLogin_->setChecked(true);
        break;
    }
    // With no logon, the credential fields show empty even if the account still holds a user name
    // or password.
    const bool noLogin = Server_.NNTPLogin() == TLoginMode::NoLogin;
    Username_->setText(noLogin ? QString() : QString::fromStdString(Server_.NNTPUsername()));
    Password_->setText(noLogin ? QString() : QString::fromStdString(Server_.NNTPPassword()));
    // Needed here because the toggled connection that would run this is made only after Load
    // returns.
    UpdateLoginControls();

    // -1 stands for the default identity; an identity that no longer exists selects nothing.
    int index = -1;
    // With Identity() == -1, the first item flagged as default is chosen. Otherwise the item whose
    // stored ID equals Identity() is chosen. For example, Identity() 7 selects the item holding 7;
    // if no item holds it, index stays -1 and the combo shows nothing.
    for (int i = 0; i < IdentityName_->count(); ++i) {
        const bool match = Server_.Identity() == -1
                               ? IdentityName_->itemData(i, Qt::UserRole + 1).toBool()
                               : IdentityName_->itemData(i).toInt() == Server_.Identity();
        if (match) {
            index = i;
            break;
        }
    }
    IdentityName_->setCurrentIndex(index);
    // Remembers what Load showed, so Apply can tell whether the user picked another identity.
    ShownIdentityIndex_ = index;
    Loading_ = false;
    // Called after Loading_ is cleared so that it takes effect: Modified_ becomes false and the
    // Apply button starts disabled.
    SetModified(false);
}

void TAccountOptions::SetModified(bool modified) {
    // Changes made while Load runs leave both Modified_ and the Apply button as they are.
    if (Loading_) return;
    Modified_ = modified;
    Frame_.ApplyButton()->setEnabled(modified);
}

void TAccountOptions::UpdateLoginControls() {
    const bool enabled = !NoLogin_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             Username_, Password_, findChild<QLabel*>("UsernameLabel"), findChild<QLabel*>("PasswordLabel")})
        if (w) w->setEnabled(enabled);
}

void TAccountOptions::ShowError(const QString& text) {
    QMessageBox::warning(this, windowTitle(), text);
}

// The first problem found wins. The host is checked first, then the account name, and then the
// credentials only when a logon is chosen. The error is shown on the page and field where it was
// found.
bool TAccountOptions::Validate() {
    const std::string host = Trim(NNTP_->text().toStdString());
    QString error;
    if (host.empty()) {
        error = Lang("EmptyServerMessage", "Enter the name of the news server");
    } else if (std::string why = HostNameProblem(host); !why.empty()) {
        error = QString::fromStdString(why);
    } else if (host != Server_.NNTP() && OtherAccountsWithHost(host, Server_.ID()) > 0) {
        error = Lang("ServerExistsMessage", "Another account already uses this news server name");
    }
    // These default to the host field on page 0. A failing text check below replaces them with its
    // own field and page.
    QLineEdit* field = NNTP_;
    int page = 0;
    // The checks the account applies, made before anything is written.
    struct TText {
        QLineEdit* Edit;
        const char* What;
        int Page;
    };
    const bool login = !NoLogin_->isChecked();
    // When no logon is chosen, the credential entries are null and the loop skips them.
    const TText texts[] = {{AccountName_, "the account name", 0},
                           {login ? Username_ : nullptr, "the user name", 1},
                           {login ? Password_ : nullptr, "the password", 1}};
    for (const TText& t : texts) {
        // Once an error is set, the remaining checks are skipped.
        if (!error.isEmpty()) break;
        if (!t.Edit) continue;
        if (std::string why = AccountTextProblem(t.What, t.Edit->text().toStdString()); !why.empty()) {
            error = QString::fromStdString(why);
            field = t.Edit;
            page = t.Page;
        }
    }
    if (error.isEmpty()) return true;
    // Switches to the page holding the bad field, focuses it and selects its text, so the user can
    // retype it at once.
    Frame_.ShowPage(page);
    field->setFocus();
    field->selectAll();
    ShowError(error);
    return false;
}

bool TAccountOptions::Apply() {
    // Nothing changed: returns true without writing anything, so OK simply closes.
    if (!Modified_) return true;
    if (!Validate()) return false;
    try {
        // Connections kept open with the settings as they were are closed.
        TConnectionPool::Instance().CloseAccount(Server_.NNTP(), Server_.NNTPPort());
        Server_.SetDisplayName(AccountName_->text().toStdString());
        Server_.SetNNTP(Trim(NNTP_->text().toStdString()));
        Server_.SetNNTPPort(Port_->value());
        Server_.SetNNTPTimeout(Timeout_->value());
        Server_.SetConnections(Connections_->value());
        Server_.SetNeverUseQP(NeverUseQP_->isChecked());
        // TLS is tested first, then STARTTLS; when neither is checked, None is written.
        Server_.SetSecurity(SecurityTLS_->isChecked()        ? TSecurity::ImplicitTLS
                            : SecurityStartTLS_->isChecked() ? TSecurity::StartTLS
                                                             : TSecurity::None);
        Server_.SetCompress(Compress_->isChecked());
        if (NoLogin_->isChecked()) {
            Server_.SetNNTPLogin(TLoginMode::NoLogin);
            // Choosing no logon also clears the stored user name and password.
            Server_.SetNNTPUsername("");
            Server_.SetNNTPPassword("");
        } else {
            Server_.SetNNTPLogin(NormalLogin_->isChecked() ? TLoginMode::NormalLogin
                                                           : TLoginMode::ForceLogin);
            Server_.SetNNTPUsername(Username_->text().toStdString());
            Server_.SetNNTPPassword(Password_->text().toStdString());
        }
        // An untouched choice keeps what is stored, so an account that follows the default
        // identity goes on following it.
        const int index = IdentityName_->currentIndex();
        // For example, Load showed index 2. Leaving it at 2 writes nothing; picking 0 writes item
        // 0's stored ID; an index below 0 writes -1.
        if (index != ShownIdentityIndex_) {
            Server_.SetIdentity(index < 0 ? -1 : IdentityName_->itemData(index).toInt());
            ShownIdentityIndex_ = index;
        }
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
        return false;
    }
    // Called only after every value is written. It disables Apply until the next edit.
    SetModified(false);
    return true;
}

void TAccountOptions::accept() {
    // The dialog stays open when Apply refuses the values or fails.
    if (!Apply()) return;
    QDialog::accept();
}

} // namespace tarnel::ui
