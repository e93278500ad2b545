#pragma once

#include <QDialog>

class QProgressBar;

namespace tarnel::ui {

// The small window shown while a binary is decoded: a label and a bar from 0 to 100.
class TDecodingProgress : public QDialog {
    Q_OBJECT
  public:
    explicit TDecodingProgress(QWidget* parent = nullptr);
    void SetMax(int max);
    void SetPosition(int position);
    int Position() const;

  private:
    QProgressBar* Bar_;
};

} // namespace tarnel::ui
