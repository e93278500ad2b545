#pragma once

#include "ui/OptionPages.h"

#include <memory>

class QCheckBox;
class QLineEdit;

namespace tarnel {
class TView;
}

namespace tarnel::ui {

class TCriteriaPage;

// The View Options dialog: a view's name, its tests and its state flags. A name left blank, a
// range that ends before it starts or a pattern that does not compile is refused with the reason.
class TViewOptions : public TOptionPages {
    Q_OBJECT
  public:
    TViewOptions(TView& view, QWidget* parent = nullptr);
    ~TViewOptions() override;

  protected:
    bool Validate() override;
    void Save() override;

  private:
    TView& View_;
    QLineEdit* ViewName_;
    std::unique_ptr<TCriteriaPage> Criteria_;
    QCheckBox *FullThread_, *UnreadOnly_, *WatchedOnly_, *DownloadedOnly_, *BinaryOnly_;
};

} // namespace tarnel::ui
