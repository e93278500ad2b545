// The raw view's text: printable ASCII, TAB and line ends as stored, every other byte a marker of
// its value that no text of the article can imitate.

#include "content/RawText.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

const std::string L = "\xe2\x9f\xa8", R = "\xe2\x9f\xa9";

TEST(RawText, ShowsEachByteAsStoredOrAsItsMarker) {
    struct TCase {
        std::string In, Out;
    };
    const TCase cases[] = {
        {"plain <b>&amp;</b> \\x41\r\n", "plain <b>&amp;</b> \\x41\r\n"},
        {"lf only\nnext", "lf only\nnext"},
        {"\ttab", "\ttab"},
        {"lone\rcr", "lone" + L + "0D" + R + "cr"},
        {"ends in cr\r", "ends in cr" + L + "0D" + R},
        {"cr cr lf\r\r\n", "cr cr lf" + L + "0D" + R + "\r\n"},
        {std::string("nul\0x", 5), "nul" + L + "00" + R + "x"},
        {"\x1b[31m\x07\x7f", L + "1B" + R + "[31m" + L + "07" + R + L + "7F" + R},
        {"caf\xe9 \xc3\xa9 \xff",
         "caf" + L + "E9" + R + " " + L + "C3" + R + L + "A9" + R + " " + L + "FF" + R},
        // A marker written in the article shows as the markers of its own bytes.
        {L + "1B" + R,
         L + "E2" + R + L + "9F" + R + L + "A8" + R + "1B" + L + "E2" + R + L + "9F" + R + L + "A9" + R},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ShowRawBytes(c.In), c.Out) << c.In;
}

TEST(RawText, MarkersStandOutInTheDocument) {
    const std::string span = "<span style=\"color:#FFFFFF; background-color:#A03030\">";
    EXPECT_EQ(HighlightRawMarkers("a" + L + "1B" + R + "b<BR>" + L + "E9" + R),
              "a" + span + L + "1B" + R + "</span>b<BR>" + span + L + "E9" + R + "</span>");
    // Only whole markers: a bracket without two hex digits and its closer stays as it is.
    EXPECT_EQ(HighlightRawMarkers("x" + L + "1" + R + L), "x" + L + "1" + R + L);
    EXPECT_EQ(HighlightRawMarkers("plain"), "plain");
}

} // namespace
} // namespace tarnel
