/*
 * A paint-only widget. Each setter clamps its value to 0..100 and calls update(), so the next
 * paintEvent redraws a framed box. The dark fill uses the palette's highlight colour and the light
 * fill a lighter tint of it. In halves mode the light value fills the top half and the dark value
 * the bottom; otherwise a dark value above zero is drawn alone, and the light value only when dark
 * is 0.
 */
#include "ui/TwoValueProgress.h"

#include <QPainter>
#include <QStyleOptionFrame>

#include <algorithm>

namespace tarnel::ui {

TTwoValueProgress::TTwoValueProgress(QWidget* parent) : QWidget(parent) {
    setObjectName("ProgressBar");
}

void TTwoValueProgress::SetLight(int percent) {
    Light_ = std::clamp(percent, 0, 100);
    update();
}

void TTwoValueProgress::SetDark(int percent) {
    Dark_ = std::clamp(percent, 0, 100);
    update();
}

void TTwoValueProgress::SetHalves(bool halves) {
    Halves_ = halves;
    update();
}

QSize TTwoValueProgress::sizeHint() const {
    return {100, fontMetrics().height()};
}

void TTwoValueProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The frame is drawn with a one-pixel pen, which covers one pixel beyond the rectangle's width
    // and height; the right and bottom are pulled in to keep it inside the widget.
    const QRect frame = rect().adjusted(0, 1, -1, -2);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRect(frame);
    const QRect inner = frame.adjusted(1, 1, 0, 0);
    const QColor dark = palette().color(QPalette::Highlight);
    const QColor light = dark.lighter(160);
    auto bar = [&](int percent, QRect r, const QColor& c) {
        // The width scales down with integer division: an inner width of 98 at 37 percent gives
        // 98*37/100 = 36 pixels. At 0 percent the width is 0 and nothing is filled.
        r.setWidth(r.width() * percent / 100);
        if (r.width() > 0) p.fillRect(r, c);
    };
    if (Halves_) {
        QRect top = inner, bottom = inner;
        // An odd height is split with the extra row at the bottom: 15 rows give the top 7 and the
        // bottom the remaining 8, which start on the row just below the top part.
        top.setHeight(inner.height() / 2);
        bottom.setTop(top.bottom() + 1);
        bar(Light_, top, light);
        bar(Dark_, bottom, dark);
    } else if (Dark_ > 0) {
        bar(Dark_, inner, dark);
    } else {
        bar(Light_, inner, light);
    }
}

} // namespace tarnel::ui
