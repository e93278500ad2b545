#pragma once

// Helpers of the window tests: answering modal windows, a private home with a store, and stored
// messages made to order.

#include "app/LangFile.h"
#include "app/LangStrings.h"
#include "app/Settings.h"
#include "model/NewsMessage.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Table.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnel::test {

// Runs the handler on the next modal window that opens (other than the one given, and of the kind
// wanted), from the event loop that window runs. Each window is answered once, so several answers
// can wait at a time, each for its window.
inline void OnNextModal(std::function<void(QWidget*)> handler, QWidget* besides = nullptr,
                        std::function<bool(QWidget*)> wanted = {}) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, handler, besides, wanted, ticks] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool found = modal && modal != besides && modal->isVisible() &&
                           !modal->property("answered").toBool() && (!wanted || wanted(modal));
        if (!found && ++*ticks < 1000) return; // gives up after ten seconds
        timer->stop();
        timer->deleteLater();
        if (found) {
            modal->setProperty("answered", true);
            handler(modal);
        }
    });
    timer->start();
}

// Answers the InputText dialog: types the text and clicks OK, or Cancel when there is no text.
inline void AnswerInput(std::optional<QString> text, QString* caption = nullptr, QString* prompt = nullptr,
                        QWidget* besides = nullptr) {
    OnNextModal(
        [=](QWidget* dialog) {
            QVERIFY(dialog->objectName() == "InputText");
            if (caption) *caption = dialog->windowTitle();
            if (prompt) *prompt = dialog->findChild<QLabel*>("Prompt")->text();
            if (text) {
                dialog->findChild<QLineEdit*>("Edit")->setText(*text);
                QTest::mouseClick(dialog->findChild<QPushButton*>("OK"), Qt::LeftButton);
            } else {
                QTest::mouseClick(dialog->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
            }
        },
        besides, [](QWidget* w) { return w->objectName() == "InputText"; });
}

// Closes the next message box with the given button, remembering its text.
inline void AnswerMessage(QString* text, QWidget* besides = nullptr,
                          QMessageBox::StandardButton button = QMessageBox::Ok) {
    OnNextModal(
        [text, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            if (text) *text = box->text();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->accept();
        },
        besides, [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; });
}

// Clicks an entry of the next pop-up menu that opens, found by its action's name, and notes the
// names of all its entries (separators left out). Gives up after ten seconds.
inline void OnNextMenu(const QString& pick, QStringList* entries = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, pick, entries, ticks] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu && ++*ticks < 1000) return;
        timer->stop();
        timer->deleteLater();
        if (!menu) return;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            if (entries) *entries << a->objectName();
            if (a->objectName() == pick) chosen = a;
        }
        if (chosen)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        else
            menu->close();
    });
    timer->start();
}

// The pop-up menu a right click opens at this point of a view.
inline void RightClick(QAbstractItemView* view, const QPoint& at) {
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &menu);
}

// A click with the mouse on a row of a view, as a person gives it (its thread opened and the row
// scrolled into sight first).
inline void ClickRow(QTreeView* view, const QModelIndex& index) {
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        view->expand(p);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

template <typename T> T* Child(QObject* w, const char* name) {
    T* c = w->findChild<T*>(name);
    if (!c) qFatal("no control %s", name);
    return c;
}

// A private home with a store, the options a window test wants (no default-newsreader question,
// no exit question), and the build's program folder (pages, shortcuts).
struct TWindowHome {
    TTestHome Home;
    std::unique_ptr<TDM> Store;
    TWindowHome() {
        ResetSettings();
        Store = std::make_unique<TDM>(Home.Path());
        Settings().SetCheckDefault(false);
        Settings().SetConfirmExit(false);
    }
    ~TWindowHome() {
        Store.reset();
        ResetSettings();
    }
};

// A header row of a group, as a header download stores it.
struct TRow {
    std::string MessageID;
    std::string Subject;
    std::string References;
    std::string Date = "Sat, 12 Dec 2026 10:00:00 +0000";
    std::string From = "Writer <writer@example.com>";
    int Lines = 10;
    bool Read = false;
    std::string Article; // the whole article when downloaded
    int Watch = 0;
};

inline int32_t StoreRow(int32_t groupID, int number, const TRow& r) {
    std::string headers;
    if (!r.Article.empty()) {
        size_t split = r.Article.find("\r\n\r\n");
        headers = r.Article.substr(0, split == std::string::npos ? r.Article.size() : split);
    }
    return static_cast<int32_t>(TTable::Insert("newsmessages", {{"GroupID", int64_t(groupID)},
                                                                {"ServerID", int64_t(number)},
                                                                {"DownloadMessageID", int64_t(number)},
                                                                {"MessageID", r.MessageID},
                                                                {"Subject", r.Subject},
                                                                {"From", r.From},
                                                                {"Date", r.Date},
                                                                {"Lines", int64_t(r.Lines)},
                                                                {"References", r.References},
                                                                {"Read", r.Read},
                                                                {"Downloaded", !r.Article.empty()},
                                                                {"Watch", int64_t(r.Watch)},
                                                                {"Headers", headers},
                                                                {"Body", r.Article},
                                                                {"SavedRaw", false}}));
}

// An article's text with the usual header lines.
inline std::string Article(const std::string& id, const std::string& subject, const std::string& body,
                           const std::string& extraHeaders = "") {
    return "From: Writer <writer@example.com>\r\nNewsgroups: alt.test\r\nSubject: " + subject +
           "\r\nMessage-ID: " + id + "\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\n" + extraHeaders + "\r\n" +
           body;
}

inline int64_t Count(const std::string& sql) {
    return SelectInteger(sql).value_or(-1);
}

} // namespace tarnel::test
