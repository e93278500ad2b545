#pragma once

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

class QTreeWidget;

namespace tarnel::ui {

// The libraries the program runs on, each with the version it reports at run time.
std::vector<std::pair<QString, QString>> LibraryVersions();

// The About window: the program's name and build, the libraries in use and their versions, the
// licence, and the folders in use. A click on its picture or texts closes it, as its button does.
class TAbout : public QDialog {
    Q_OBJECT
  public:
    explicit TAbout(QWidget* parent = nullptr);
    QTreeWidget* Libraries() const { return Libraries_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTreeWidget* Libraries_;
};

} // namespace tarnel::ui
