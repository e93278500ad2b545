#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>

class QFontDialog;
class QPushButton;

namespace tarnel::ui {

// A font with its colour, as the options store them (name, size, colour, bold, italic, underline,
// strike-out).
struct TFontChoice {
    QFont Font;
    QColor Colour;
};

// Chooses a font and its colour: the font chooser (family, style, size, underline, strike-out)
// with a colour button under it.
class TFontColourDialog : public QDialog {
    Q_OBJECT
  public:
    TFontColourDialog(const TFontChoice& current, QWidget* parent);
    TFontChoice Choice() const;
    QFontDialog* FontChooser() const { return Fonts_; }
    QPushButton* ColourButton() const { return ColourButton_; }
    // Sets the colour shown (the colour button's own dialog does the same).
    void SetColour(const QColor& colour);

  private:
    QFontDialog* Fonts_;
    QPushButton* ColourButton_;
    QColor Colour_;
};

// Runs the dialog; true with the choice when the user pressed OK.
bool ChooseFontAndColour(TFontChoice& choice, QWidget* parent);

} // namespace tarnel::ui
