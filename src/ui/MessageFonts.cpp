#include "ui/MessageFonts.h"

#include "app/Settings.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <string>

namespace tarnel::ui {

QColor StoredColour(int32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

namespace {

TListFont MakeFont(const QFont& base, const std::string& name, int size, int32_t colour, bool bold,
                   bool italic, bool underline, bool strikeout) {
    TListFont f;
    f.Font = base;
    const QString family = QString::fromStdString(name);
    // A family that is empty or not installed leaves the base font's family and size. The size is
    // applied only when it is above zero.
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        f.Font.setFamily(family);
        if (size > 0) f.Font.setPointSize(size);
    }
    f.Font.setBold(bold);
    f.Font.setItalic(italic);
    f.Font.setUnderline(underline);
    f.Font.setStrikeOut(strikeout);
    f.Colour = StoredColour(colour);
    return f;
}

double Luminance(const QColor& c) {
    // This is sRGB relative luminance: each channel is linearised, then weighted.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The contrast ratio runs from 1 to 21; for example, white on black gives (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

QColor ReadableOn(const QColor& colour, const QColor& ground) {
    // Only a dark ground needs it: the stored colours were chosen for a light one.
    if (Luminance(ground) >= 0.2) return colour;
    QColor c = colour;
    // On a black ground, a contrast of 3.5 needs a luminance of at least 0.125. The loop adds 0.08
    // lightness per step, at most 12 times, clamped at 1.
    for (int step = 0; step < 12 && Contrast(c, ground) < 3.5; ++step) {
        float h, s, l, a;
        c.getHslF(&h, &s, &l, &a);
        // Qt reports hue -1 for greys, and it is replaced by 0 here.
        c = QColor::fromHslF(h < 0 ? 0 : h, s, std::min(1.0f, l + 0.08f), a);
    }
    return c;
}

TMessageFonts LoadMessageFonts(const QFont& base) {
    TSettings& s = Settings();
#define TARNEL_LIST_FONT(P)                                                                                  \
    MakeFont(base, s.P##FontName(), s.P##FontSize(), s.P##FontColour(), s.P##FontBold(), s.P##FontItalic(),  \
             s.P##FontUnderline(), s.P##FontStrikeout())
    TMessageFonts fonts{TARNEL_LIST_FONT(DownloadedUnread),    TARNEL_LIST_FONT(DownloadedRead),
                        TARNEL_LIST_FONT(NotDownloadedUnread), TARNEL_LIST_FONT(NotDownloadedRead),
                        TARNEL_LIST_FONT(WatchedUnread),       TARNEL_LIST_FONT(WatchedRead),
                        TARNEL_LIST_FONT(IgnoredUnread),       TARNEL_LIST_FONT(IgnoredRead)};
#undef TARNEL_LIST_FONT
    const QColor ground = QApplication::palette().color(QPalette::Base);
    for (TListFont& f : fonts)
        f.Colour = ReadableOn(f.Colour, ground);
    return fonts;
}

} // namespace tarnel::ui
