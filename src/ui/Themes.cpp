/*
 * Turns the Theme option into an application-wide style and palette. ApplyTheme starts from the
 * desktop look captured at first use. For themes 1, 2 and 4 it swaps in Fusion with either its
 * standard palette or a dark one. DarkPalette reads the result back, and ApplyPaneColours lays the
 * stored reading colours over one widget's current palette.
 */
#include "ui/Themes.h"

#include "app/Settings.h"
#include "ui/MessageFonts.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <cstdlib>

namespace tarnel::ui {

namespace {

struct TDesktopLook {
    QString Style;
    QPalette Palette;
};

// The static initializer runs only at the first call. ApplyTheme calls this before it changes
// anything, so the captured style and palette stay the desktop's after later themes replace them.
TDesktopLook& DesktopLook() {
    static TDesktopLook look = [] {
        TDesktopLook l;
        if (QStyle* s = QApplication::style()) l.Style = s->name();
        l.Palette = QApplication::palette();
        return l;
    }();
    return look;
}

// The active and inactive groups share these colours. Only the disabled text roles and highlighted
// text turn grey, so disabled controls look different from enabled ones.
QPalette DarkFusionPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(225, 225, 225), disabled(128, 128, 128);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Midlight, QColor(58, 58, 62));
    p.setColor(QPalette::Mid, QColor(38, 38, 40));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Shadow, QColor(10, 10, 10));
    p.setColor(QPalette::Highlight, QColor(42, 110, 190));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(180, 140, 255));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
    return p;
}

// The compare ignores case because the name a style reports can differ in case from the key given
// to the factory.
bool SameStyle(const QString& name) {
    return QApplication::style() && QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

const char* ThemeCaption(int theme) {
    // 0 and any value outside 1 to 4 take the caption "Desktop".
    switch (theme) {
    case 1:
        return "Light";
    case 2:
        return "Light, flat";
    case 3:
        return "Desktop (adaptive)";
    case 4:
        return "Dark";
    default:
        return "Desktop";
    }
}

const char* ThemeActionName(int theme) {
    static const char* const names[] = {"DefaultTheme", "StripesTheme", "OfficeXPTheme", "Office11Theme",
                                        "SentimoTheme"};
    // An out-of-range theme gets the first name, just as ThemeCaption gives it the desktop's
    // caption.
    return theme >= 0 && theme < kThemeCount ? names[theme] : names[0];
}

void ApplyTheme(int theme) {
    const TDesktopLook& desktop = DesktopLook();
    QString style = desktop.Style;
    QPalette palette = desktop.Palette;
    if (theme == 1 || theme == 2 || theme == 4) {
        style = "Fusion";
        // This instance is created once and kept only to read its standard palette. The style
        // actually set below is a separate instance from the factory.
        static QStyle* const fusion = QStyleFactory::create("Fusion");
        palette = theme == 4 ? DarkFusionPalette() : fusion->standardPalette();
    }
    // Setting a style again rebuilds every widget's look; only a change does it.
    if (!style.isEmpty() && !SameStyle(style))
        if (QStyle* s = QStyleFactory::create(style)) QApplication::setStyle(s);
    // The palette is set even when the style stays the same, so a switch between themes 1 and 4
    // changes only the colours.
    QApplication::setPalette(palette);
}

bool DarkPalette() {
    const QPalette p = QApplication::palette();
    // The palette counts as dark when the ground is darker than the text. In the dark Fusion
    // palette, Base has a lightness of about 31 and Text 225.
    return p.color(QPalette::Base).lightness() < p.color(QPalette::Text).lightness();
}

void ApplyPaneColours(QWidget* pane) {
    if (!pane) return;
    QPalette p = pane->palette();
    const QColor ground = StoredColour(Settings().BackgroundColour());
    QColor text = StoredColour(Settings().BodyFontColour());
    // A body colour the ground would swallow gives way to black or white.
    if (std::abs(text.lightness() - ground.lightness()) < 60)
        text = ground.lightness() > 128 ? QColor(Qt::black) : QColor(Qt::white);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Base, ground);
        p.setColor(g, QPalette::Window, ground);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::WindowText, text);
        // The link colour also comes from the options, so links follow the pane's colours rather
        // than the theme's.
        p.setColor(g, QPalette::Link, StoredColour(Settings().HyperlinkFontColour()));
    }
    pane->setPalette(p);
}

} // namespace tarnel::ui
