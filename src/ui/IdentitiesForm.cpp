/*
 * Provides two dialogs over the user's identities. TUserIdentities owns a store of its own and
 * lists each identity with its default marked. It enables its buttons according to the selected
 * entry and rebuilds the list after every change, reselecting the affected entry by ID.
 * TEditIdentity edits an identity it is given or, when given null, creates one in the caller's
 * store, but only once its check passes on OK. Add and Properties reload the store after an
 * accepted editor and before rebuilding.
 */
#include "ui/IdentitiesForm.h"

#include "model/Identities.h"
#include "ui/TranslateForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

// This is shorthand for turning the model's std::string values into QString (read as UTF-8).
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// The store is made here and freed with the dialog. The "helpPage" property makes F1 over this
// dialog open identities.htm.
TUserIdentities::TUserIdentities(QWidget* parent)
    : QDialog(parent), Identities_(std::make_unique<TIdentities>()) {
    setObjectName("UserIdentities");
    setProperty("helpPage", "identities.htm");
    setWindowTitle("Identities");
    List_ = new QListWidget(this);
    List_->setObjectName("IdentityList");
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    QPushButton* add = button("AddButton", "&Add...");
    Remove_ = button("RemoveButton", "&Remove");
    Properties_ = button("PropertiesButton", "&Properties...");
    Default_ = button("DefaultButton", "Set as &default");
    QPushButton* close = button("CloseButton", "&Close");
    connect(add, &QPushButton::clicked, this, &TUserIdentities::Add);
    connect(Remove_, &QPushButton::clicked, this, &TUserIdentities::Remove);
    connect(Properties_, &QPushButton::clicked, this, &TUserIdentities::Properties);
    connect(Default_, &QPushButton::clicked, this, &TUserIdentities::MakeDefault);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(List_, &QListWidget::currentRowChanged, this, &TUserIdentities::UpdateButtons);
    connect(List_, &QListWidget::itemDoubleClicked, this, &TUserIdentities::Properties);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add, Remove_, Properties_, Default_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(List_, 1);
    layout->addLayout(buttons);
    resize(460, 300);
    TranslateForm(this);
    // Rebuild must come last because it ends in UpdateButtons, which needs Remove_, Properties_
    // and Default_ to exist already.
    Rebuild();
}

// The destructor is defaulted here, where model/Identities.h makes TIdentities a complete type for
// the unique_ptr to delete.
TUserIdentities::~TUserIdentities() = default;

// Each row stores its identity's ID under Qt::UserRole, which Selected maps back to the identity.
// When no ID equals selectID, no row becomes current, and the final UpdateButtons then disables
// every button but Add.
void TUserIdentities::Rebuild(int selectID) {
    List_->clear();
    for (int i = 0; i < Identities_->Count(); ++i) {
        TIdentity& id = Identities_->Item(i);
        QString text = Q(id.Name());
        if (id.DefaultID()) text += " (default)";
        auto* item = new QListWidgetItem(text, List_);
        item->setData(Qt::UserRole, id.ID());
        item->setToolTip(Q(id.DisplayName()) + " <" + Q(id.EMail()) + ">");
        if (id.ID() == selectID) List_->setCurrentItem(item);
    }
    UpdateButtons();
}

// The lookup goes through the ID kept in the row, not the row number, so it follows the store
// rather than the list order.
TIdentity* TUserIdentities::Selected() const {
    QListWidgetItem* item = List_->currentItem();
    return item ? Identities_->IdentityByID(item->data(Qt::UserRole).toInt()) : nullptr;
}

void TUserIdentities::UpdateButtons() {
    TIdentity* id = Selected();
    Properties_->setEnabled(id != nullptr);
    // The default identity can neither be removed nor made default again. Remove repeats the check
    // itself, so a call made without the button cannot remove it either.
    Remove_->setEnabled(id && !id->DefaultID());
    Default_->setEnabled(id && !id->DefaultID());
}

void TUserIdentities::Add() {
    TEditIdentity editor(*Identities_, nullptr, this);
    // The null identity tells the editor to create a new entry on OK. Cancel leaves the store
    // unchanged.
    if (editor.exec() != QDialog::Accepted) return;
    TIdentity* added = editor.Identity();
    // A store's first identity is its default one: messages always have a sender.
    if (added && !Identities_->DefaultIdentity()) Identities_->MakeDefault(*added);
    // Only the number is carried past Reload, to reselect the new entry. The added pointer is not
    // used after the reload.
    const int id = added ? added->ID() : -1;
    Identities_->Reload();
    Rebuild(id);
}

void TUserIdentities::Remove() {
    TIdentity* id = Selected();
    if (!id || id->DefaultID()) return;
    Identities_->RemoveIdentity(id);
    Rebuild();
}

void TUserIdentities::Properties() {
    TIdentity* id = Selected();
    if (!id) return;
    TEditIdentity editor(*Identities_, id, this);
    // The ID is read before the editor runs, so Rebuild can reselect the entry after Reload
    // without touching id again.
    const int number = id->ID();
    if (editor.exec() != QDialog::Accepted) return;
    Identities_->Reload();
    Rebuild(number);
}

void TUserIdentities::MakeDefault() {
    TIdentity* id = Selected();
    if (!id) return;
    const int number = id->ID();
    Identities_->MakeDefault(*id);
    // Rebuilding moves the "(default)" mark and disables Remove and Set as default for the newly
    // chosen entry.
    Rebuild(number);
}

// A null identity means a new one is created on OK. The store reference must outlive the dialog,
// because accept adds the new entry through it.
TEditIdentity::TEditIdentity(TIdentities& identities, TIdentity* identity, QWidget* parent)
    : QDialog(parent), Identities_(identities), Identity_(identity) {
    setObjectName("EditIdentity");
    setProperty("helpPage", "identities.htm");
    setWindowTitle("Identity");
    Name_ = new QLineEdit(this);
    Name_->setObjectName("IdentityName");
    EMail_ = new QLineEdit(this);
    EMail_->setObjectName("IdentityEmail");
    DisplayName_ = new QLineEdit(this);
    DisplayName_->setObjectName("IdentityDisplayName");
    auto* form = new QFormLayout;
    form->addRow("Identity Name:", Name_);
    form->addRow("E-Mail Address:", EMail_);
    form->addRow("Display Name:", DisplayName_);

    auto* signature = new QGroupBox("Signature Text", this);
    signature->setObjectName("SignatureBox");
    Text_ = new QPlainTextEdit(signature);
    Text_->setObjectName("IdentityText");
    ReadFromFile_ = new QCheckBox("Use text from a file", signature);
    ReadFromFile_->setObjectName("ReadFromFile");
    Filename_ = new QLineEdit(signature);
    Filename_->setObjectName("Filename");
    Browse_ = new QPushButton("...", signature);
    Browse_->setObjectName("FilenameButton");
    Browse_->setMaximumWidth(40);
    connect(Browse_, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, "Select signature text file", Filename_->text(), "Text Files (*.txt);;All Files (*)");
        // An empty result means the file dialog was cancelled, and the earlier filename is kept.
        if (!file.isEmpty()) Filename_->setText(file);
    });
    // The filename field and its button are usable only while the box is ticked.
    auto enableFile = [this] {
        Filename_->setEnabled(ReadFromFile_->isChecked());
        Browse_->setEnabled(ReadFromFile_->isChecked());
    };
    connect(ReadFromFile_, &QCheckBox::toggled, this, enableFile);
    auto* file = new QHBoxLayout;
    file->addWidget(Filename_, 1);
    file->addWidget(Browse_);
    auto* box = new QVBoxLayout(signature);
    box->addWidget(Text_, 1);
    box->addWidget(ReadFromFile_);
    box->addLayout(file);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(signature, 1);
    layout->addWidget(buttons);
    resize(480, 420);

    if (identity) {
        Name_->setText(Q(identity->Name()));
        EMail_->setText(Q(identity->EMail()));
        DisplayName_->setText(Q(identity->DisplayName()));
        Text_->setPlainText(Q(identity->Text()));
        ReadFromFile_->setChecked(identity->ReadFromFile());
        Filename_->setText(Q(identity->Filename()));
    }
    // This is called once by hand after loading, because setChecked emits toggled only when the
    // state changes, and an unticked box never fires it.
    enableFile();
    TranslateForm(this);
}

void TEditIdentity::accept() {
    const std::string name = Name_->text().trimmed().toStdString();
    const std::string email = EMail_->text().trimmed().toStdString();
    const std::string display = DisplayName_->text().trimmed().toStdString();
    // An empty result means the entries are valid. Otherwise the result is a message key, which
    // also picks the field to focus: the name key focuses the name, the e-mail key focuses the
    // address, and any other key focuses the display name.
    const std::string problem = IdentityCheck(name, email, display);
    if (!problem.empty()) {
        QMessageBox::information(this, windowTitle(), Q(IdentityString(problem)));
        (problem == "IdentityNameMessage"    ? Name_
         : problem == "IdentityEMailMessage" ? EMail_
                                             : DisplayName_)
            ->setFocus();
        return;
    }
    // A new identity is added to the store only here, after the check, so a cancelled or rejected
    // editor adds nothing. The pointer is kept so Add can read back the new entry.
    if (!Identity_) Identity_ = &Identities_.AddIdentity(name);
    Identity_->SetName(name);
    // The signature text and the filename are both stored whatever the checkbox says. The text is
    // stored untrimmed, while the filename is trimmed.
    Identity_->SetText(Text_->toPlainText().toStdString());
    Identity_->SetDisplayName(display);
    Identity_->SetEMail(email);
    Identity_->SetReadFromFile(ReadFromFile_->isChecked());
    Identity_->SetFilename(Filename_->text().trimmed().toStdString());
    // Only this path closes with Accepted, which Add and Properties test before reloading.
    QDialog::accept();
}

} // namespace tarnel::ui
