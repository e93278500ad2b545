/*
 * Gathers the search text, where to look and the scope into a TFindOptions, then runs the search
 * in one blocking call. FindError checks the options first, and only its missing-phrase message is
 * swapped for the translated one. During the search the buttons are disabled and a progress bar
 * follows the callback. The dialog is accepted after the search even when it threw, so callers
 * read Added for the count.
 */
#include "ui/FindForm.h"

#include "app/Exceptions.h"
#include "app/LangFile.h"
#include "app/Log.h"
#include "organise/Search.h"
#include "ui/ScopeControls.h"
#include "ui/TranslateForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel::ui {

TFindMessage::TFindMessage(TFoundMessages& found, TServers& servers, QWidget* parent)
    : QDialog(parent), Found_(found), Servers_(servers) {
    setObjectName("FindMessage");
    setProperty("helpPage", "find.htm");
    setWindowTitle("Find Messages");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    SearchCriteria_ = new QLineEdit(this);
    SearchCriteria_->setObjectName("SearchCriteria");
    auto* label = new QLabel("&Search:", this);
    label->setObjectName("SearchLabel");
    label->setBuddy(SearchCriteria_);
    form->addRow(label, SearchCriteria_);
    layout->addLayout(form);
    auto box = [&](const char* name, const char* text) {
        auto* b = new QCheckBox(text, this);
        b->setObjectName(name);
        layout->addWidget(b);
        return b;
    };
    SearchSubject_ = box("SearchSubject", "Search in message subjects.");
    // Subjects are searched by default; bodies and regular expressions must be chosen.
    SearchSubject_->setChecked(true);
    SearchBody_ = box("SearchBody", "Search in message bodies.");
    UseRegex_ = box("UseRegex", "Search using a regular expression.");
    layout->addSpacing(6);
    Scope_ = std::make_unique<TScopeControls>(servers, this, layout, "Search in all accounts and newsgroups.",
                                              "Search in a specific account and its newsgroups.",
                                              "Search in a specific newsgroup.");
    Progress_ = new QProgressBar(this);
    Progress_->setObjectName("Progress");
    Progress_->setVisible(false);
    layout->addWidget(Progress_);
    Find_ = new QPushButton("&Find", this);
    Find_->setObjectName("Find");
    Find_->setDefault(true);
    Cancel_ = new QPushButton("Cancel", this);
    Cancel_->setObjectName("Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Find_);
    buttons->addWidget(Cancel_);
    layout->addStretch();
    layout->addLayout(buttons);
    connect(Find_, &QPushButton::clicked, this, [this] { Find(); });
    connect(Cancel_, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(this);
    resize(sizeHint().expandedTo(QSize(460, 0)));
}

TFindMessage::~TFindMessage() = default;

void TFindMessage::Find() {
    TFindOptions o;
    o.Text = SearchCriteria_->text().toStdString();
    o.Subjects = SearchSubject_->isChecked();
    o.Bodies = SearchBody_->isChecked();
    o.Regex = UseRegex_->isChecked();
    o.Scope = Scope_->Scope();
    o.ServerID = Scope_->ServerID();
    o.GroupID = Scope_->GroupID();
    // An empty reason means the options can be searched. Any other reason stops here and leaves
    // the dialog open for correction.
    const std::string why = FindError(o);
    if (!why.empty()) {
        // The reason is matched by its exact text, so only that one message is looked up in the
        // language file.
        const std::string text = why == "You need to enter a search phrase"
                                     ? LangString("FindMessage", "SearchPhraseError", why)
                                     : why;
        QMessageBox box(QMessageBox::Information, windowTitle(), QString::fromStdString(text),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    Find_->setEnabled(false);
    Cancel_->setEnabled(false);
    Progress_->setValue(0);
    Progress_->setVisible(true);
    // Paints the disabled buttons and the bar before the blocking search, without letting clicks
    // through.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
        // The callback gives done and total. Total becomes the maximum on each call, and repaint
        // draws at once because no event loop runs during the search.
        Added_ = FindMessages(Found_, Servers_, o, [this](int done, int total) {
            Progress_->setMaximum(total);
            Progress_->setValue(done);
            Progress_->repaint();
        });
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(UserReason(e)));
    }
    Progress_->setVisible(false);
    // Accepted after every search that started, whether it succeeded or failed.
    accept();
}

} // namespace tarnel::ui
