#pragma once

#include <QColor>
#include <QFont>

#include <array>
#include <cstdint>

namespace tarnel::ui {

// The eight fonts of the message list, by message state: 0 downloaded unread, 1 downloaded read,
// 2 not downloaded unread, 3 not downloaded read, 4 watched unread, 5 watched read, 6 ignored
// unread, 7 ignored read.
struct TListFont {
    QFont Font;
    QColor Colour;
};
using TMessageFonts = std::array<TListFont, 8>;

// From the font options; on a dark ground (the dark theme) a colour too dark to read on it is
// lightened. A family that is not installed (the stored default comes from another
// desktop) gives way to the base font's family and size.
TMessageFonts LoadMessageFonts(const QFont& base);

// The colour, lightened until it reads on a dark ground; unchanged on a light one.
QColor ReadableOn(const QColor& colour, const QColor& ground);

// A stored colour (0x00BBGGRR) as a colour.
QColor StoredColour(int32_t value);

} // namespace tarnel::ui
