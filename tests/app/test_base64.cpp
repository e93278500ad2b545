// Base64: encoding, the strict decoding of encoded words and the lenient streaming decoding of
// MIME bodies.
#include "app/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace tarnel;

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

struct TDecoded {
    std::string Bytes;
    bool Complete = false;
    bool operator==(const TDecoded&) const = default;
};

// The text fed in pieces cut at the given offsets.
TDecoded Decode(std::string_view text, std::initializer_list<size_t> cuts = {}) {
    TBase64Decoder decoder;
    TDecoded d;
    size_t at = 0;
    for (size_t cut : cuts) {
        decoder.Feed(text.substr(at, cut - at), d.Bytes);
        at = cut;
    }
    decoder.Feed(text.substr(at), d.Bytes);
    decoder.Finish(d.Bytes);
    d.Complete = decoder.Complete();
    return d;
}

} // namespace

TEST(Base64Codec, Encode) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"M", "TQ=="},
        {"Ma", "TWE="},
        {"Man", "TWFu"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
        {"\xFB\xEF\xBE", "++++"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Base64Encode(bytes), text) << text;

    std::string lines;
    AppendBase64Lines("", lines);
    EXPECT_EQ(lines, "");
    lines = "kept ";
    AppendBase64Lines(std::string(57, 'x') + "x", lines);
    EXPECT_EQ(lines, "kept " + Base64Encode(std::string(57, 'x')) + "\r\neA==\r\n");
    EXPECT_EQ(lines.size(), 5u + 76 + 2 + 4 + 2);
}

TEST(Base64Codec, StrictDecodingOfEncodedWords) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWE", "Ma"}, // padding missing
        {"TQ", "M"},
        {"AP/+", std::string("\0\xFF\xFE", 3)},
        {"TWFuT", std::nullopt}, // one character in the last group
        {"TQ=", std::nullopt},   // padding short of the group
        {"TWFu=", std::nullopt},
        {"T===", std::nullopt},
        {"TQ==TQ==", std::nullopt}, // padding inside
        {"TW Fu", std::nullopt},
        {"TWFu\r\n", std::nullopt},
        {"TW-u", std::nullopt},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(Base64DecodeStrict(text), bytes) << text;
}

TEST(Base64Codec, LenientDecodingInPieces) {
    const std::pair<std::string, TDecoded> cases[] = {
        {"", {"", true}},
        {"TWFu", {"Man", true}},
        {"TW\r\nFu", {"Man", true}},
        {"T W*F\tu!", {"Man", true}}, // anything outside the alphabet is skipped
        {"TWE=", {"Ma", true}},
        {"TQ==\r\n", {"M", true}},
        {"TQ=", {"M", true}},
        {"TWFu=TWFu", {"ManMan", true}}, // an "=" after a whole group is skipped too
        // Cut off: decoded as far as it goes.
        {"TQ", {"M", false}},
        {"TWE", {"Ma", false}},
        {"TWFuT", {"Man", false}},
        {"TWFuT=", {"Man", false}},
        // The data ends at its padding: what follows is not data.
        {"TQ==\r\n-- \r\nThanks", {"M", true}},
        {"TWE=Zm9v", {"Ma", true}},
        {"SGVsbG8=\r\nV29ybGQ=", {"Hello", true}},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(Decode(text), decoded) << text;
        // Cut anywhere, once or at every character: the same.
        for (size_t cut = 0; cut <= text.size(); ++cut)
            EXPECT_EQ(Decode(text, {cut}), decoded) << text << " cut at " << cut;
        TBase64Decoder decoder;
        TDecoded each;
        for (char c : text)
            decoder.Feed(std::string_view(&c, 1), each.Bytes);
        decoder.Finish(each.Bytes);
        each.Complete = decoder.Complete();
        EXPECT_EQ(each, decoded) << text;
    }
}

TEST(Base64Codec, RoundTrips) {
    for (size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 1000u, 100000u}) {
        const std::string data = RandomBytes(n, static_cast<unsigned>(n));
        EXPECT_EQ(Base64DecodeStrict(Base64Encode(data)), data) << n;
        std::string lines;
        AppendBase64Lines(data, lines);
        EXPECT_EQ(lines.size(), (n + 56) / 57 * 2 + (n + 2) / 3 * 4) << n;
        // Lines, and lines fed in odd pieces that cut groups and line breaks.
        EXPECT_EQ(Decode(lines), (TDecoded{data, true})) << n;
        const size_t end = lines.size();
        EXPECT_EQ(Decode(lines, {end / 3, std::min(end, end / 3 + 1), std::min(end, end / 2 + 7)}),
                  (TDecoded{data, true}))
            << n;
    }
}
