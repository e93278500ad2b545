/*
 * Walks the window and every object beneath it, and rewrites each caption from the language file
 * section named after the window. The local Lang helper passes the current text as the default, so
 * the result is either the file's value or the text unchanged. Labels read the file directly
 * instead, because only a value actually found there is unescaped.
 */
#include "ui/TranslateForm.h"

#include "app/IniFile.h"
#include "app/LangFile.h"
#include "app/TextUtils.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace tarnel::ui {

namespace {

QString Lang(const std::string& section, const QString& key, const QString& current) {
    return QString::fromStdString(LangString(section, key.toStdString(), current.toStdString()));
}

} // namespace

void TranslateForm(QWidget* window) {
    if (!window) return;
    const std::string section = window->objectName().toStdString();
    if (section.empty()) return;
    window->setWindowTitle(Lang(section, "FormCaption", window->windowTitle()));

    for (QObject* child : window->findChildren<QObject*>()) {
        const QString name = child->objectName();
        // Objects with no name have no key; names starting with "qt_" are skipped as well.
        if (name.isEmpty() || name.startsWith("qt_")) continue;
        // findChildren searches recursively, so controls inside nested widgets and the actions
        // owned by the window are all reached. Each object is tested against one kind only, in
        // this order.
        if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            button->setText(Lang(section, name, button->text()));
            button->setToolTip(Lang(section, name + "_Hint", button->toolTip()));
        } else if (auto* label = qobject_cast<QLabel*>(child)) {
            // Only a value from the file is unescaped; the current caption stays as it is.
            if (auto value = LangFile().Read(section, name.toStdString())) {
                QString text = QString::fromStdString(UnescapeText(*value));
                // "\r\n" is replaced first so that a CRLF pair becomes one break, not two; any
                // lone "\r" left over then becomes a break too.
                text.replace("\r\n", "\n").replace('\r', '\n');
                label->setText(text);
            }
        } else if (auto* box = qobject_cast<QGroupBox*>(child)) {
            box->setTitle(Lang(section, name, box->title()));
        } else if (auto* action = qobject_cast<QAction*>(child)) {
            action->setText(Lang(section, name, action->text()));
            action->setToolTip(Lang(section, name + "_Hint", action->toolTip()));
        }
    }
}

} // namespace tarnel::ui
