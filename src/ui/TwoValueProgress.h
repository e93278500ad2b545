#pragma once

#include <QWidget>

namespace tarnel::ui {

// The status bar's progress bar with two values on a scale of 100: the light one for headers and
// the dark one for articles. When both downloads run each value takes half of the bar's height,
// else the value shown takes all of it.
class TTwoValueProgress : public QWidget {
    Q_OBJECT
  public:
    explicit TTwoValueProgress(QWidget* parent = nullptr);

    void SetLight(int percent);
    void SetDark(int percent);
    void SetHalves(bool halves);
    int Light() const { return Light_; }
    int Dark() const { return Dark_; }
    bool Halves() const { return Halves_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int Light_ = 0, Dark_ = 0;
    bool Halves_ = false;
};

} // namespace tarnel::ui
