#include "ui/MessageFonts.h"

#include "app/Settings.h"

#include <QFontDatabase>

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

} // namespace

TMessageFonts LoadMessageFonts(const QFont& base) {
    TSettings& s = Settings();
#define TARNEL_LIST_FONT(P)                                                                                  \
    MakeFont(base, s.P##FontName(), s.P##FontSize(), s.P##FontColour(), s.P##FontBold(), s.P##FontItalic(),  \
             s.P##FontUnderline(), s.P##FontStrikeout())
    return {TARNEL_LIST_FONT(DownloadedUnread),    TARNEL_LIST_FONT(DownloadedRead),
            TARNEL_LIST_FONT(NotDownloadedUnread), TARNEL_LIST_FONT(NotDownloadedRead),
            TARNEL_LIST_FONT(WatchedUnread),       TARNEL_LIST_FONT(WatchedRead),
            TARNEL_LIST_FONT(IgnoredUnread),       TARNEL_LIST_FONT(IgnoredRead)};
#undef TARNEL_LIST_FONT
}

} // namespace tarnel::ui
