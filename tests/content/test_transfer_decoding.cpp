// The content of a MIME entity undone from its transfer encoding, fed a line at a time, and the
// test whether text that names Base64 can be Base64 at all.
#include "content/TransferDecoding.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

struct TDecoded {
    std::string Bytes;
    bool Complete = false;
};

TDecoded DecodeLines(std::string_view encoding, std::initializer_list<std::string_view> lines) {
    TTransferDecoder decoder(encoding);
    TDecoded d;
    for (std::string_view l : lines)
        decoder.Line(l, d.Bytes);
    decoder.Finish(d.Bytes);
    d.Complete = decoder.Complete();
    return d;
}

} // namespace

TEST(TransferDecoding, LinesUndoneFromEachEncoding) {
    struct Case {
        const char* what;
        const char* encoding;
        std::initializer_list<std::string_view> lines;
        std::string bytes;
        bool complete;
    } cases[] = {
        {"Base64 across lines", "base64", {"SGVs", "bG8="}, "Hello", true},
        {"Base64 with blanks around its lines", " BASE64 ", {"  SGVs\t", "bG8=  "}, "Hello", true},
        {"Base64 whose padding went missing", "base64", {"SGVsbG8"}, "Hello", false},
        {"Base64 with its padding on a line of its own", "base64", {"SGVsbA", "=="}, "Hell", true},
        {"Base64 with nothing", "base64", {}, "", true},
        {"Base64 followed by a signature", "base64", {"SGVsbA==", "", "-- ", "Thanks"}, "Hell", true},
        {"quoted-printable", "quoted-printable", {"a=3Db=", "c  ", "=4 stays"}, "a=bc\r\n=4 stays", true},
        {"no encoding named", "", {"a", "", "b"}, "a\r\n\r\nb", true},
        {"an encoding not known here", "x-unknown", {"SGVs"}, "SGVs", true},
    };
    for (const Case& c : cases) {
        TDecoded d = DecodeLines(c.encoding, c.lines);
        EXPECT_EQ(d.Bytes, c.bytes) << c.what;
        EXPECT_EQ(d.Complete, c.complete) << c.what;
    }
    EXPECT_EQ(DecodeTransferEncoding("SGVs\rbG8=\n", "base64"), "Hello");
}

TEST(TransferDecoding, Base64CheckTellsDataFromWords) {
    struct Case {
        std::initializer_list<std::string_view> lines;
        bool plausible;
    } cases[] = {
        {{"SGVs", "  bG8=\t", ""}, true},
        {{"R0lG+/==", "ODlh"}, true},
        {{"SGVs", "Hello there,"}, false},
        {{"SGVs bG8="}, false}, // a blank inside a line
        {{"SGVs-"}, false},
    };
    for (const Case& c : cases) {
        TBase64Check check;
        for (std::string_view l : c.lines)
            check.Line(l);
        EXPECT_EQ(check.Plausible(), c.plausible) << *c.lines.begin();
    }
}
