/*
 * A dialog embeds a Qt font dialog as a plain child widget and adds a colour button whose icon is
 * a swatch of the current colour. The font is read from the embedded chooser when Choice is
 * called, while the colour is held in Colour_ and set only through SetColour. ChooseFontAndColour
 * runs the dialog modally and writes the choice back only on OK.
 */
#include "ui/FontColourDialog.h"

#include "ui/DialogButton.h"
#include "ui/TranslateForm.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel::ui {

TFontColourDialog::TFontColourDialog(const TFontChoice& current, QWidget* parent) : QDialog(parent) {
    setObjectName("FontDialog");
    setWindowTitle("Font");
    // The font chooser lives inside this dialog, without buttons of its own.
    Fonts_ = new QFontDialog(current.Font, this);
    Fonts_->setObjectName("FontChooser");
    Fonts_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // The Qt::Widget flag makes the font dialog a child laid out inside this one instead of a
    // window of its own.
    Fonts_->setWindowFlags(Qt::Widget);
    Fonts_->setSizeGripEnabled(false);
    auto* colourLabel = new QLabel("Colour:", this);
    colourLabel->setObjectName("ColourLabel");
    ColourButton_ = DialogButton(this, "ColourButton", "Colour...");
    colourLabel->setBuddy(ColourButton_);
    // This runs after ColourButton_ exists, since SetColour paints the button's icon and tooltip.
    SetColour(current.Colour);
    connect(ColourButton_, &QPushButton::clicked, this, [this] {
        QColorDialog dialog(Colour_, this);
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        // A cancelled colour dialog leaves Colour_ and the swatch as they were.
        if (dialog.exec() == QDialog::Accepted) SetColour(dialog.selectedColor());
    });
    auto* ok = DialogButton(this, "OK", "OK");
    ok->setDefault(true);
    auto* cancel = DialogButton(this, "Cancel", "Cancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(colourLabel);
    row->addWidget(ColourButton_);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Fonts_, 1);
    layout->addLayout(row);
    // A dialog stays hidden until shown, even as a child, so the embedded chooser needs its own
    // show to appear in the layout.
    Fonts_->show();
    TranslateForm(this);
}

void TFontColourDialog::SetColour(const QColor& colour) {
    Colour_ = colour;
    // The swatch is a 16 by 16 pixmap filled with the colour; the tooltip gives the colour's
    // "#rrggbb" name.
    QPixmap swatch(16, 16);
    swatch.fill(colour);
    ColourButton_->setIcon(QIcon(swatch));
    ColourButton_->setToolTip(colour.name());
}

TFontChoice TFontColourDialog::Choice() const {
    return {Fonts_->currentFont(), Colour_};
}

bool ChooseFontAndColour(TFontChoice& choice, QWidget* parent) {
    TFontColourDialog dialog(choice, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    choice = dialog.Choice();
    return true;
}

} // namespace tarnel::ui
