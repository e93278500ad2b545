/*
 * Supplies the icons of the folder tree and the message list by image position. ImageIcon asks the
 * desktop's icon theme first, through the freedesktop names of ThemeName, and falls back to a
 * 32×32 picture painted by Draw. Each result is cached for the rest of the program. ThemeIcon does
 * the same lookup for any theme name but caches nothing. SetUpIconTheme switches to Adwaita only
 * when the current theme cannot resolve "folder". TrayFrame paints the tray icon, with a dot for
 * each animation frame after 0.
 */
#include "ui/Icons.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace tarnel::ui {

namespace {

// Every drawn picture uses a square canvas of this many pixels, and all the coordinates in Draw
// and TrayFrame assume it.
constexpr int kSize = 32;

// The fill is needed because a new QPixmap's contents are undefined, so any area the painter
// leaves untouched would show leftover pixels instead of transparency.
QPixmap Canvas() {
    QPixmap p(kSize, kSize);
    p.fill(Qt::transparent);
    return p;
}

// Paints the back panel with its tab in a lighter shade, then paints the front face over its lower
// part in the given colour, outlined darker. The outbox, sent-items and drafts pictures paint
// their marks on top of this afterwards.
void DrawFolder(QPainter& p, const QColor& body) {
    p.setPen(QPen(body.darker(150), 1.5));
    p.setBrush(body.lighter(115));
    QPainterPath tab;
    tab.moveTo(3, 8);
    tab.lineTo(12, 8);
    tab.lineTo(15, 11);
    tab.lineTo(29, 11);
    tab.lineTo(29, 27);
    tab.lineTo(3, 27);
    tab.closeSubpath();
    p.drawPath(tab);
    p.setBrush(body);
    p.drawRect(QRectF(3, 13, 26, 14));
}

void DrawArrowDown(QPainter& p, const QColor& c) {
    p.setPen(QPen(c.darker(140), 1.5));
    p.setBrush(c);
    QPolygonF arrow;
    arrow << QPointF(11, 4) << QPointF(21, 4) << QPointF(21, 15) << QPointF(27, 15) << QPointF(16, 28)
          << QPointF(5, 15) << QPointF(11, 15);
    p.drawPolygon(arrow);
}

// A position without a case, such as 14, falls to default and returns the blank transparent
// canvas.
QPixmap Draw(int image) {
    QPixmap pm = Canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case imMarkedForDownload:
        DrawArrowDown(p, QColor(52, 152, 219));
        break;
    case imLocalFolders:
    case imFolder:
        DrawFolder(p, QColor(240, 190, 80));
        break;
    case imDeleted: {
        p.setPen(QPen(QColor(90, 90, 90), 1.5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(9, 10, 14, 18));
        p.drawRect(QRectF(6, 6, 20, 4));
        for (int x : {13, 16, 19})
            p.drawLine(QPointF(x, 13), QPointF(x, 25));
        break;
    }
    case imOutbox:
        DrawFolder(p, QColor(240, 190, 80));
        p.setPen(QPen(QColor(30, 120, 30), 3));
        p.drawLine(QPointF(10, 20), QPointF(22, 20));
        p.drawLine(QPointF(17, 15), QPointF(22, 20));
        p.drawLine(QPointF(17, 25), QPointF(22, 20));
        break;
    case imSentItems:
        DrawFolder(p, QColor(240, 190, 80));
        p.setPen(QPen(QColor(30, 120, 30), 3));
        p.drawLine(QPointF(10, 20), QPointF(14, 24));
        p.drawLine(QPointF(14, 24), QPointF(23, 15));
        break;
    case imDrafts:
        DrawFolder(p, QColor(240, 190, 80));
        p.setPen(QPen(QColor(60, 60, 60), 2.5));
        p.drawLine(QPointF(11, 25), QPointF(22, 14));
        break;
    case imAccount:
    case imServers: {
        p.setPen(QPen(QColor(70, 70, 90), 1.5));
        p.setBrush(QColor(150, 160, 190));
        p.drawRoundedRect(QRectF(6, 4, 20, 24), 3, 3);
        p.setBrush(QColor(90, 220, 90));
        p.drawEllipse(QRectF(10, 21, 4, 4));
        p.setPen(QPen(QColor(70, 70, 90), 2));
        p.drawLine(QPointF(10, 10), QPointF(22, 10));
        p.drawLine(QPointF(10, 15), QPointF(22, 15));
        // The servers picture is the account picture with an extra ring over its lower right
        // corner.
        if (image == imServers) {
            p.setPen(QPen(QColor(40, 90, 180), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(18, 18, 12, 12));
        }
        break;
    }
    case imGroup: {
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 5, 22, 22));
        p.setPen(QPen(QColor(40, 90, 180), 2));
        for (int y : {11, 16, 21})
            p.drawLine(QPointF(9, y), QPointF(23, y));
        break;
    }
    case imView: {
        // A funnel: a selection over the group's messages.
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.setBrush(QColor(120, 170, 230));
        p.drawPolygon(QPolygonF({QPointF(5, 6), QPointF(27, 6), QPointF(19, 16), QPointF(19, 26),
                                 QPointF(13, 23), QPointF(13, 16)}));
        break;
    }
    case imFound: {
        p.setPen(QPen(QColor(60, 60, 60), 2.5));
        p.setBrush(QColor(200, 225, 250));
        p.drawEllipse(QRectF(5, 5, 15, 15));
        p.drawLine(QPointF(18, 18), QPointF(27, 27));
        break;
    }
    case imMyThreads: {
        p.setPen(QPen(QColor(150, 110, 20), 1.5));
        p.setBrush(QColor(250, 205, 60));
        QPolygonF star;
        // The star has ten points that alternate between radius 13 (even i) and radius 6 (odd i),
        // stepping 36° from straight up. The sine is subtracted because screen y grows downward.
        // For example, i=0 gives (16, 4), and i=1 (126°) gives about (12.5, 12.1).
        for (int i = 0; i < 10; ++i) {
            double r = i % 2 ? 6 : 13;
            double a = M_PI / 2 + i * M_PI / 5;
            star << QPointF(16 + r * std::cos(a), 17 - r * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    case imWatched: {
        p.setPen(QPen(QColor(30, 30, 30), 1.5));
        p.setBrush(Qt::white);
        QPainterPath eye;
        eye.moveTo(3, 16);
        eye.quadTo(16, 2, 29, 16);
        eye.quadTo(16, 30, 3, 16);
        p.drawPath(eye);
        p.setBrush(QColor(40, 110, 200));
        p.drawEllipse(QRectF(11, 11, 10, 10));
        break;
    }
    case imMarkedForDeletion:
        p.setPen(QPen(QColor(200, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
        break;
    case imAttachment: {
        p.setPen(QPen(QColor(80, 80, 80), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath clip;
        clip.moveTo(20, 10);
        clip.lineTo(20, 22);
        // Qt angles run counter-clockwise, so a sweep of -180 goes clockwise. This arc turns the
        // clip's lower bend from the right leg to the left. The later arc turns its upper bend
        // over the top back to the right.
        clip.arcTo(QRectF(12, 18, 8, 8), 0, -180);
        clip.lineTo(12, 7);
        clip.arcTo(QRectF(12, 2, 12, 10), 180, -180);
        clip.lineTo(24, 24);
        p.drawPath(clip);
        break;
    }
    case imIgnored:
        p.setPen(QPen(QColor(150, 150, 150), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(5, 5, 22, 22));
        p.drawLine(QPointF(9, 23), QPointF(23, 9));
        break;
    default:
        break;
    }
    return pm;
}

// Freedesktop names tried first for each position.
const char* ThemeName(int image) {
    // The marks on message rows are drawn here: at list size they must stand out.
    switch (image) {
    case imLocalFolders:
    case imFolder:
        return "folder";
    case imDeleted:
        return "user-trash";
    case imOutbox:
        return "mail-send";
    case imDrafts:
        return "accessories-text-editor";
    case imAccount:
    case imServers:
        return "network-server";
    case imGroup:
        return "folder-remote";
    case imFound:
        return "edit-find";
    case imView:
        return "view-filter";
    case imMyThreads:
        return "starred";
    default:
        return nullptr;
    }
}

} // namespace

// Results are kept for the program's life, empty ones included. A theme set later only affects
// positions not yet asked for.
QIcon ImageIcon(int image) {
    static QHash<int, QIcon> cache;
    auto it = cache.find(image);
    if (it != cache.end()) return *it;
    QIcon icon;
    // imNone yields an empty icon without consulting the theme or painting anything.
    if (image != imNone) {
        if (const char* name = ThemeName(image)) icon = QIcon::fromTheme(name);
        // This covers two cases: no theme name for the position, or a name the current theme lacks
        // (fromTheme then returns a null icon).
        if (icon.isNull()) icon = QIcon(Draw(image));
    }
    cache.insert(image, icon);
    return icon;
}

// There is no cache here, so each call repeats the theme lookup and may paint the fallback again.
QIcon ThemeIcon(const char* name, int fallback) {
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() && fallback != imNone) icon = QIcon(Draw(fallback));
    return icon;
}

void SetUpIconTheme() {
    // "folder" serves as a probe. If the active theme resolves it, that theme is left untouched.
    if (!QIcon::fromTheme("folder").isNull()) return;
    // The first search path holding an Adwaita folder wins. When none does, the theme name stays
    // as it was and the drawn pictures fill in.
    for (const QString& dir : QIcon::themeSearchPaths())
        if (QDir(dir + "/Adwaita").exists()) {
            QIcon::setThemeName("Adwaita");
            return;
        }
}

// Frame 0 (or any frame below 1) is the plain resting icon. Each higher frame adds one dot on the
// circle.
QIcon TrayFrame(int frame) {
    QPixmap pm = Canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 60, 120), 1.5));
    p.setBrush(QColor(60, 110, 200));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(QPen(Qt::white, 2.5));
    p.setFont(QFont("Sans", 15, QFont::Bold));
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, "T");
    if (frame > 0) {
        // A dot going round the edge while work runs.
        double a = (frame - 1) * 2 * M_PI / (kTrayFrames - 1);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 200, 40));
        p.drawEllipse(QPointF(16 + 12 * std::sin(a), 16 - 12 * std::cos(a)), 4, 4);
    }
    return QIcon(pm);
}

} // namespace tarnel::ui
