#pragma once

#include <QDialog>

class QLabel;
class QListWidget;

namespace tarnel {
class TServer;
}

namespace tarnel::ui {

// "Select Newsgroups": the subscribed groups of an account on the left, the chosen ones on the
// right, with add, remove, add-all and remove-all. The result is the chosen names in the order
// chosen, joined with commas.
class TAltSetupNewsgroups : public QDialog {
    Q_OBJECT
  public:
    TAltSetupNewsgroups(TServer& server, const QString& chosen, QWidget* parent = nullptr);
    QString Result() const;
    QListWidget* Available() const { return Available_; }
    QListWidget* Chosen() const { return Chosen_; }

  private:
    void Add(bool all);
    void Remove(bool all);
    void UpdateStatus();

    QListWidget* Available_;
    QListWidget* Chosen_;
    QLabel* Status_;
};

} // namespace tarnel::ui
