/*
 * Builds a modal, fixed-size prompt dialog on the stack, sized in units taken from its font, and
 * runs it. The edit's text is copied back only when the dialog is accepted. The three-argument
 * form passes the text as its own starting value.
 */
#include "ui/InputText.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel::ui {

bool InputText(const QString& caption, const QString& prompt, QString& text, QWidget* parent) {
    return InputText(caption, prompt, text, text, parent);
}

bool InputText(const QString& caption, const QString& prompt, const QString& defaultText, QString& text,
               QWidget* parent) {
    // With no parent given, the application's active window, if any, becomes the dialog's parent.
    QDialog dialog(parent ? parent : QApplication::activeWindow());
    dialog.setObjectName("InputText");
    dialog.setWindowTitle(caption);
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);

    // Dialog units: a quarter of the average width of the letters A-Z and a-z.
    const QFontMetrics metrics(dialog.font());
    // Example: if the 52 letters measure 364 pixels, 364/52 is 7, 7/4 is 1, and adding 1 gives a
    // unit of 2, so the edit is at least 328 pixels wide. The +1 and the max keep the unit at 1 or
    // more for tiny fonts.
    const int unit = std::max(
        1, metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52 / 4 + 1);
    // Vertical unit: an eighth of the line height, at least 1. A 16-pixel line gives 2, so the
    // buttons are at least 28 pixels high.
    const int lineUnit = std::max(1, metrics.height() / 8);

    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName("Prompt");
    label->setWordWrap(true);
    auto* edit = new QLineEdit(defaultText, &dialog);
    edit->setObjectName("Edit");
    edit->setMaxLength(255);
    edit->setMinimumWidth(164 * unit);
    edit->selectAll();
    // The buddy lets a mnemonic in the prompt move the focus to the edit.
    label->setBuddy(edit);

    auto* ok = new QPushButton(QObject::tr("OK"), &dialog);
    ok->setObjectName("OK");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), &dialog);
    cancel->setObjectName("Cancel");
    for (QPushButton* b : {ok, cancel})
        b->setMinimumSize(50 * unit, 14 * lineUnit);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(8 * unit, 8 * lineUnit, 8 * unit, 13);
    layout->setSpacing(5);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addSpacing(10);
    layout->addLayout(buttons);
    // The dialog is fixed at its layout's size hint, so the user can't resize it, and a longer
    // wrapped prompt makes it taller.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    edit->setFocus();
    // Closing by the title bar button or Escape also rejects, so the text keeps its value just as
    // with Cancel.
    if (dialog.exec() != QDialog::Accepted) return false;
    text = edit->text();
    return true;
}

} // namespace tarnel::ui
