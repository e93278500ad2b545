/*
 * Runs a four-page first-run wizard that asks for the user's name, e-mail address and connection
 * type, then stores a default identity and the body download setting. The pages sit in Pages_, and
 * a counter from 1 to 5 picks the one shown. Stepping to 5 finishes instead of showing a page. The
 * identity page checks its fields before the wizard may advance, and every page is translated
 * under its own object name.
 */
#include "ui/FirstRunWizard.h"

#include "app/LangFile.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "model/Identities.h"
#include "ui/TranslateForm.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

// A page with its own name (lang.ini translates each page by its section).
class TIdentityPage : public TWizardChild {
  public:
    // The reference arguments receive the two line edits, which lets the wizard read them later in
    // Finish.
    TIdentityPage(QWidget* parent, QLineEdit*& name, QLineEdit*& email)
        : TWizardChild("Your Identity", "Please enter your name and e-mail address.", parent) {
        setObjectName("FirstRunStep2");
        Name_ = name = new QLineEdit(this);
        Name_->setObjectName("IdentityName");
        EMail_ = email = new QLineEdit(this);
        EMail_->setObjectName("IdentityEMail");
        auto* nameLabel = new QLabel("Your &Name:", this);
        nameLabel->setObjectName("NameLabel");
        nameLabel->setBuddy(Name_);
        auto* mailLabel = new QLabel("Your &E-Mail Address:", this);
        mailLabel->setObjectName("EMailLabel");
        mailLabel->setBuddy(EMail_);
        Content()->addWidget(WizardText(
            this, "Explanation", "The name and address go into the From line of the messages you post."));
        Content()->addSpacing(8);
        auto* form = new QFormLayout;
        form->addRow(nameLabel, Name_);
        form->addRow(mailLabel, EMail_);
        Content()->addLayout(form);
        Content()->addStretch(1);
    }
    // Each check stops at the first failure, focuses the field and explains why. Text is trimmed,
    // so a field holding only spaces counts as empty. Messages are looked up under this page's
    // section, FirstRunStep2.
    bool CanAdvance() override {
        auto lang = [](const char* key, const char* text) {
            return QString::fromStdString(LangString("FirstRunStep2", key, text));
        };
        if (Name_->text().trimmed().isEmpty()) {
            Name_->setFocus();
            QMessageBox::information(this, window()->windowTitle(),
                                     lang("NameErrorMessage", "Please enter your name"));
            return false;
        }
        if (EMail_->text().trimmed().isEmpty()) {
            EMail_->setFocus();
            QMessageBox::information(this, window()->windowTitle(),
                                     lang("EMailErrorMessage", "Please enter your e-mail address"));
            return false;
        }
        // The same check as every other way of making an identity: an address a From line takes.
        const std::string email = EMail_->text().trimmed().toStdString();
        if (const std::string why = EMailAddressProblem(email); !why.empty()) {
            EMail_->setFocus();
            QMessageBox::information(this, window()->windowTitle(),
                                     QString::fromStdString("'" + EscapeControls(email) + "': " + why));
            return false;
        }
        return true;
    }

  private:
    QLineEdit* Name_;
    QLineEdit* EMail_;
};

} // namespace

int IdentityCount() {
    return StoredIdentityCount();
}

TFirstRunWizard::TFirstRunWizard(QWidget* parent) : TWizardBase(parent) {
    setObjectName("FirstRunWizard");
    setProperty("helpPage", "firstrun.htm");
    setWindowTitle("First Run Wizard");

    // Pages_[0] to Pages_[3] are shown for counter values 1 to 4.
    Pages_[0] = WizardPage(Host(), "FirstRunStep1", "Welcome", "Thank you for installing Tarnel");
    Pages_[0]->Content()->addWidget(
        WizardText(Pages_[0], "WelcomeText",
                   "This wizard sets up Tarnel for reading news: who you are when you post, and how you "
                   "connect to the Internet.\n\nClick Next to go on."));
    Pages_[0]->Content()->addStretch(1);

    Pages_[1] = new TIdentityPage(Host(), Name_, EMail_);

    Pages_[2] = WizardPage(Host(), "FirstRunStep4", "Your Internet Connection",
                           "Select the type of internet connection you have.");
    // Broadband is the default choice. The two radio buttons share a parent, so Qt makes them
    // mutually exclusive.
    Broadband_ = new QRadioButton("I have a broadband connection.", Pages_[2]);
    Broadband_->setObjectName("Broadband");
    Broadband_->setChecked(true);
    Dialup_ = new QRadioButton("I have a dialup modem connection.", Pages_[2]);
    Dialup_->setObjectName("Dialup");
    Pages_[2]->Content()->addWidget(Broadband_);
    Pages_[2]->Content()->addWidget(WizardText(
        Pages_[2], "BroadbandText", "Message bodies are downloaded as soon as you select a message."));
    Pages_[2]->Content()->addSpacing(8);
    Pages_[2]->Content()->addWidget(Dialup_);
    Pages_[2]->Content()->addWidget(
        WizardText(Pages_[2], "DialupText",
                   "Only headers are downloaded; you mark the messages whose bodies you want."));
    Pages_[2]->Content()->addStretch(1);

    Pages_[3] = WizardPage(Host(), "FirstRunStep3", "Set-up Complete", "Tarnel is set-up and ready to run.");
    Pages_[3]->Content()->addWidget(
        WizardText(Pages_[3], "CompleteText",
                   "Your default identity has been created and Tarnel is configured for your connection.\n\n"
                   "Add news servers and newsgroups from the 'Tools' menu or the 'Servers' folder."));
    Pages_[3]->Content()->addStretch(1);

    TranslateForm(this);
    // After the wizard itself, each page is translated separately under its own object name.
    for (TWizardChild* page : Pages_)
        TranslateForm(page);
    resize(520, 360);
}

bool TFirstRunWizard::Execute() {
    // The counter restarts at 0, and one step forward shows the first page before the dialog runs.
    Counter_ = 0;
    Navigate(1);
    return TWizardBase::Execute();
}

// Direction 1 moves on and 2 moves back, and the counter stays within 1 to 5. Example: at counter
// 4, Next gives 5 and Finish runs; at counter 1, Previous leaves it at 1.
void TFirstRunWizard::Navigate(int direction) {
    if (direction == 1 && Counter_ < 5) ++Counter_;
    if (direction == 2 && Counter_ > 1) --Counter_;
    if (Counter_ == 5) {
        Finish();
        return;
    }
    ShowPage(Pages_[Counter_ - 1]);
    // The identity page's name field takes focus each time that page is shown.
    if (Counter_ == 2) Name_->setFocus();
    PreviousButton()->setEnabled(Counter_ > 1);
    // On the last page, counter 4, the Next button reads Finish.
    NextButton()->setText(QString::fromStdString(Counter_ == 4
                                                     ? LangString("FirstRunWizard", "FinishMessage", "Finish")
                                                     : LangString("FirstRunWizard", "NextMessage", "Next")));
}

void TFirstRunWizard::Finish() {
    // The identity is stored under the name Default. The address is trimmed, as the identity page
    // checked it.
    StoreIdentity("Default", Name_->text().toStdString(), EMail_->text().trimmed().toStdString(), true);
    // Broadband stores body download mode 2 and dialup stores 0.
    Settings().SetBodyDownload(Broadband_->isChecked() ? 2 : 0);
    accept();
}

} // namespace tarnel::ui
