#pragma once

#include "ui/OptionPages.h"

#include <QColor>
#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace tarnel {
class TFilter;
class TFilters;
class TServers;
} // namespace tarnel

namespace tarnel::ui {

class TCriteriaPage;
class TScopeControls;

// The filter options dialog: a filter's name and priority, its tests, its actions with the
// highlight colour, and where it applies. Opened without a filter, its first save adds one.
class TFilterOptions : public TOptionPages {
    Q_OBJECT
  public:
    TFilterOptions(TFilters& filters, TFilter* filter, TServers& servers, QWidget* parent = nullptr);
    ~TFilterOptions() override;

    TFilter* Filter() const { return Filter_; }
    QColor Colour() const { return Colour_; }
    // The swatch's colour (the colour chooser sets it).
    void SetColour(const QColor& colour);

  protected:
    bool Validate() override;
    void Save() override;

  private:
    TFilters& Filters_;
    TFilter* Filter_;
    QLineEdit* FilterName_;
    QSpinBox* Priority_;
    std::unique_ptr<TCriteriaPage> Criteria_;
    QCheckBox *ActionDelete_, *ActionIgnore_, *ActionMarkRead_, *ActionDownload_, *ActionMarkDownload_,
        *ActionWatch_, *ActionHighlight_;
    QPushButton* HighlightColour_;
    QColor Colour_;
    std::unique_ptr<TScopeControls> Scope_;
};

// The Filters dialog: the filters by name, with Add, Remove (at once) and Properties.
class TFilterSetup : public QDialog {
    Q_OBJECT
  public:
    TFilterSetup(TFilters& filters, TServers& servers, QWidget* parent = nullptr);
    QTreeWidget* List() const { return List_; }

  private:
    void Fill();
    void Edit(TFilter* filter);
    void Remove();
    void Enable();

    TFilters& Filters_;
    TServers& Servers_;
    QTreeWidget* List_;
    QPushButton *Add_, *Remove_, *Properties_, *Close_, *Help_;
};

// A stored colour (0x00BBGGRR) and back.
QColor FromStoredColour(int32_t value);
int32_t ToStoredColour(const QColor& colour);

} // namespace tarnel::ui
