/*
 * Builds the filter options pages and the filter list dialog around a TFilters collection.
 * TFilterOptions fills its widgets from an existing filter, or from fresh criteria dated at the
 * current time with a green highlight. On save it writes every field back, adding the filter first
 * when none was given. TFilterSetup lists filters by name and keeps each filter's ID in the item's
 * user data. Add and Properties run the options dialog modally, Remove deletes at once, and each
 * then refills the list. Colours are kept as 0x00BBGGRR integers and converted by the two free
 * functions.
 */
#include "ui/FilterForm.h"

#include "app/Exceptions.h"
#include "app/LangFile.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "organise/Filters.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/CriteriaPage.h"
#include "ui/DialogButton.h"
#include "ui/HelpViewer.h"
#include "ui/ScopeControls.h"
#include "ui/TranslateForm.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

// The low byte is red, the next green and the third blue; any top byte is dropped. Example:
// 0x00FF00 gives red 0, green 255, blue 0.
QColor FromStoredColour(int32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The inverse packing, with alpha not kept. Example: red 255, green 0, blue 0 packs to 0x0000FF.
int32_t ToStoredColour(const QColor& c) {
    return c.red() | c.green() << 8 | c.blue() << 16;
}

// ---- TFilterOptions

TFilterOptions::TFilterOptions(TFilters& filters, TFilter* filter, TServers& servers, QWidget* parent)
    : TOptionPages("FilterOptions", "Filter Options", parent), Filters_(filters), Filter_(filter) {
    setProperty("helpPage", "filters.htm");
    // Pages are added in the order General, Basic, Action, Advanced, and Finish is called only
    // after all four exist.
    QWidget* general = AddPage("GeneralHeader", "General");
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(Heading("GeneralLabel", "General settings of this filter", general));
    auto* form = new QFormLayout;
    FilterName_ = new QLineEdit(general);
    FilterName_->setObjectName("FilterName");
    Priority_ = new QSpinBox(general);
    Priority_->setObjectName("Priority");
    // The range matches the label beside it; a new filter starts at priority 1.
    Priority_->setRange(1, 9999);
    Priority_->setValue(1);
    auto* priorityRow = new QHBoxLayout;
    priorityRow->addWidget(Priority_);
    auto* range = new QLabel("(1 to 9999 range)", general);
    range->setObjectName("PriorityRange");
    priorityRow->addWidget(range);
    priorityRow->addStretch();
    auto* nameLabel = new QLabel("Filter &Name:", general);
    nameLabel->setObjectName("FilterNameLabel");
    nameLabel->setBuddy(FilterName_);
    auto* priorityLabel = new QLabel("&Priority:", general);
    priorityLabel->setObjectName("PriorityLabel");
    priorityLabel->setBuddy(Priority_);
    form->addRow(nameLabel, FilterName_);
    form->addRow(priorityLabel, priorityRow);
    generalLayout->addLayout(form);
    generalLayout->addStretch();

    // The Basic page's criteria widgets belong to TCriteriaPage, which fills and reads them as one
    // TCriteriaSettings.
    Criteria_ = std::make_unique<TCriteriaPage>(AddPage("BasicHeader", "Basic"),
                                                "Filter messages that match these criteria");

    QWidget* action = AddPage("ActionHeader", "Action");
    auto* actions = new QVBoxLayout(action);
    actions->addWidget(Heading(
        "ActionLabel", "Control the action that takes place when messages match this filter", action));
    auto box = [&](const char* name, const char* text) {
        auto* b = new QCheckBox(text, action);
        b->setObjectName(name);
        actions->addWidget(b);
        return b;
    };
    ActionDelete_ = box("ActionDelete", "Delete the message immediately");
    ActionIgnore_ = box("ActionIgnore", "Ignore the message and the thread it is contained in");
    ActionMarkRead_ = box("ActionMarkRead", "Mark the message as read");
    ActionDownload_ = box("ActionDownload", "Download the message body immediately");
    ActionMarkDownload_ = box("ActionMarkDownload", "Mark the message for downloading");
    // The mark-for-download box stays hidden but is still filled from the filter and saved back,
    // so an edit keeps its stored value unchanged.
    ActionMarkDownload_->setVisible(false);
    ActionWatch_ = box("ActionWatch", "Watch the message and the thread it is contained in");
    ActionHighlight_ = box("ActionHighlight", "Highlight the message and the thread it is contained in");
    auto* colourRow = new QHBoxLayout;
    auto* colourLabel = new QLabel("Highlight colour:", action);
    colourLabel->setObjectName("HighlightColourLabel");
    HighlightColour_ = new QPushButton(action);
    HighlightColour_->setObjectName("HighlightColour");
    HighlightColour_->setFixedSize(48, 22);
    auto* click = new QLabel("(Click to change)", action);
    click->setObjectName("ClickLabel");
    colourRow->addWidget(colourLabel);
    colourRow->addWidget(HighlightColour_);
    colourRow->addWidget(click);
    colourRow->addStretch();
    actions->addLayout(colourRow);
    actions->addStretch();
    // A cancelled colour dialog returns an invalid colour, which leaves the swatch as it was.
    connect(HighlightColour_, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(Colour_, this);
        if (c.isValid()) SetColour(c);
    });

    QWidget* advanced = AddPage("AdvancedHeader", "Advanced");
    auto* scope = new QVBoxLayout(advanced);
    scope->addWidget(Heading("AdvancedLabel", "Advanced options that control the filter", advanced));
    Scope_ = std::make_unique<TScopeControls>(
        servers, advanced, scope, "Apply filter to all accounts and newsgroups",
        "Apply filter to a specific account and its newsgroups", "Apply filter to a specific newsgroup");
    scope->addStretch();
    Finish();

    // Filling_ keeps SetColour from enabling Apply while the widgets are loaded, so opening the
    // dialog does not count as an edit.
    Filling_ = true;
    if (filter) {
        FilterName_->setText(QString::fromStdString(filter->Name()));
        Priority_->setValue(filter->Priority());
        Criteria_->Fill(filter->Criteria());
        ActionDelete_->setChecked(filter->ActionDelete());
        ActionIgnore_->setChecked(filter->ActionIgnore());
        ActionMarkRead_->setChecked(filter->ActionMarkRead());
        ActionDownload_->setChecked(filter->ActionDownload());
        ActionMarkDownload_->setChecked(filter->ActionMarkDownload());
        ActionWatch_->setChecked(filter->ActionWatch());
        ActionHighlight_->setChecked(filter->ActionHighlight());
        SetColour(FromStoredColour(filter->HighlightColour()));
        Scope_->Set(filter->Scope(), filter->ServerID(), filter->GroupID());
    } else {
        // A new filter gets default criteria with both dates at the current time and the highlight
        // 0x00FF00 (green); the scope controls keep their own initial state.
        TCriteriaSettings fresh;
        fresh.FromDate = fresh.ToDate = Now();
        Criteria_->Fill(fresh);
        SetColour(FromStoredColour(0x00FF00));
    }
    Filling_ = false;
    // The dialog is at least 640 by 380, and larger if the pages need it.
    resize(sizeHint().expandedTo(QSize(640, 380)));
}

TFilterOptions::~TFilterOptions() = default;

// The swatch is painted through a style sheet. Apply is enabled only by a real change made outside
// filling, so picking the same colour again changes nothing.
void TFilterOptions::SetColour(const QColor& colour) {
    const bool changed = colour != Colour_;
    Colour_ = colour;
    HighlightColour_->setStyleSheet(
        QString("background-color: %1; border: 1px solid palette(mid);").arg(colour.name()));
    if (changed && !Filling_) ApplyButton()->setEnabled(true);
}

// The name is checked after trimming, so a name of spaces alone is refused. The criteria then
// check themselves, given the date-range message to use.
bool TFilterOptions::Validate() {
    if (Trim(FilterName_->text().toStdString()).empty()) {
        Refuse(Lang("FilterNameError", "The filter must have a name"));
        return false;
    }
    // A pattern that does not compile would never match: refused here with the reason.
    const QString error =
        Criteria_->Error(Lang("DateRangeError", "The 'to' date cannot be less than the 'from' date"));
    if (!error.isEmpty()) Refuse(error);
    return error.isEmpty();
}

// Runs after Validate has passed. With no filter yet, one is added under the entered name and kept
// in Filter_, so a second save (Apply, then OK) updates that filter rather than adding another.
void TFilterOptions::Save() {
    const std::string name = FilterName_->text().toStdString();
    if (!Filter_) Filter_ = &Filters_.Add(name);
    const TCriteriaSettings s = Criteria_->Read();
    TFilter& f = *Filter_;
    f.SetName(name);
    f.SetQueryString(s.QueryString);
    f.SetFromRegex(s.FromRegex);
    f.SetSubjectRegex(s.SubjectRegex);
    f.SetMessageRegex(s.MessageRegex);
    f.SetDateRange(s.DateRange);
    f.SetFromDate(s.FromDate);
    f.SetToDate(s.ToDate);
    f.SetPriority(Priority_->value());
    f.SetActionDelete(ActionDelete_->isChecked());
    f.SetActionIgnore(ActionIgnore_->isChecked());
    f.SetActionMarkRead(ActionMarkRead_->isChecked());
    f.SetActionDownload(ActionDownload_->isChecked());
    f.SetActionMarkDownload(ActionMarkDownload_->isChecked());
    f.SetActionWatch(ActionWatch_->isChecked());
    f.SetActionHighlight(ActionHighlight_->isChecked());
    f.SetHighlightColour(ToStoredColour(Colour_));
    // Scope 1 sets the account but leaves the stored group ID untouched. Scope 2 needs both an
    // account and a group, or else both IDs become -1. Any other value means everywhere, with both
    // IDs -1.
    switch (Scope_->Scope()) {
    case 1:
        f.SetScope(1);
        f.SetServerID(Scope_->ServerID());
        break;
    case 2: {
        const bool chosen = Scope_->ServerID() >= 0 && Scope_->GroupID() >= 0;
        f.SetScope(2);
        f.SetServerID(chosen ? Scope_->ServerID() : -1);
        f.SetGroupID(chosen ? Scope_->GroupID() : -1);
        break;
    }
    default:
        f.SetScope(0);
        f.SetServerID(-1);
        f.SetGroupID(-1);
    }
    // The priority list is rebuilt after every save, since the priority or the set of filters may
    // have changed.
    Filters_.RebuildPriorityList();
}

// ---- TFilterSetup

TFilterSetup::TFilterSetup(TFilters& filters, TServers& servers, QWidget* parent)
    : QDialog(parent), Filters_(filters), Servers_(servers) {
    setObjectName("FilterSetup");
    setProperty("helpPage", "filters.htm");
    setWindowTitle("Filters");
    List_ = new QTreeWidget(this);
    List_->setObjectName("FilterList");
    List_->setRootIsDecorated(false);
    List_->setHeaderLabels({"Filters"});
    List_->setSelectionMode(QAbstractItemView::SingleSelection);
    Add_ = DialogButton(this, "Add", "&Add...");
    Remove_ = DialogButton(this, "Remove", "&Remove");
    Properties_ = DialogButton(this, "Properties", "&Properties...");
    Close_ = DialogButton(this, "Close", "Close");
    Help_ = DialogButton(this, "Help", "Help");
    ConnectHelp(Help_);
    // Add passes no filter, so the options dialog creates one on its first save.
    connect(Add_, &QPushButton::clicked, this, [this] { Edit(nullptr); });
    connect(Properties_, &QPushButton::clicked, this, [this] {
        // The item's user data holds the filter ID. Should FindByID yield null, the dialog opens
        // as it does for a new filter.
        if (QTreeWidgetItem* item = List_->currentItem())
            Edit(Filters_.FindByID(item->data(0, Qt::UserRole).toInt()));
    });
    // A double-click goes through the Properties button, so it does nothing while that button is
    // disabled.
    connect(List_, &QTreeWidget::itemDoubleClicked, this, [this] { Properties_->click(); });
    connect(Remove_, &QPushButton::clicked, this, [this] { Remove(); });
    connect(Close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(List_, &QTreeWidget::itemSelectionChanged, this, [this] { Enable(); });

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {Add_, Remove_, Properties_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(Close_);
    buttons->addWidget(Help_);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(List_, 1);
    layout->addLayout(buttons);
    TranslateForm(this);
    Fill();
    resize(460, 320);
}

// Rebuilds the list in Filters_'s own order. The filter selected before is found again by ID, so a
// removed filter leaves nothing selected.
void TFilterSetup::Fill() {
    // The selected filter stays selected.
    const QVariant selected = List_->currentItem() && List_->currentItem()->isSelected()
                                  ? List_->currentItem()->data(0, Qt::UserRole)
                                  : QVariant();
    List_->clear();
    for (int i = 0; i < Filters_.Count(); ++i) {
        TFilter& f = Filters_.Item(i);
        auto* item = new QTreeWidgetItem(List_, {QString::fromStdString(f.Name())});
        item->setData(0, Qt::UserRole, f.ID());
        if (selected.isValid() && selected.toInt() == f.ID()) List_->setCurrentItem(item);
    }
    // Enable runs last, so Remove and Properties follow whatever selection the rebuild left.
    Enable();
}

void TFilterSetup::Enable() {
    const bool selected = !List_->selectedItems().isEmpty();
    Remove_->setEnabled(selected);
    Properties_->setEnabled(selected);
}

// The options dialog is modal and lives only for this call. The list is refilled whether it was
// accepted or cancelled, since Apply may have saved before a cancel.
void TFilterSetup::Edit(TFilter* filter) {
    TFilterOptions options(Filters_, filter, Servers_, this);
    options.exec();
    Fill();
}

// Deletion asks no confirmation. A failure is written to the log and shown as its user-facing
// reason, and the list is refilled either way.
void TFilterSetup::Remove() {
    QTreeWidgetItem* item = List_->currentItem();
    if (!item) return;
    try {
        if (TFilter* f = Filters_.FindByID(item->data(0, Qt::UserRole).toInt())) Filters_.Delete(f);
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(UserReason(e)));
    }
    Fill();
}

} // namespace tarnel::ui
