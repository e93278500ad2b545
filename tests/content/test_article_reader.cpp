#include "CodecTestUtil.h"
#include "app/TextUtils.h"
#include "content/ArticleReader.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// Everything the reader gives, read with the given block size.
std::string ReadAllPieces(TArticleReader& reader) {
    std::string text;
    for (std::string_view p = reader.Next(); !p.empty(); p = reader.Next())
        text.append(p);
    return text;
}

std::string Read(const std::string& article, size_t block, bool skipHeader = false) {
    TTextArticle source(article);
    TArticleReader reader(source, block);
    if (skipHeader) reader.SkipHeader();
    return ReadAllPieces(reader);
}

} // namespace

TEST(TArticleReader, SavedResponsesAreUnstuffedAndEndAtTheDotLine) {
    using K = TArticleReader::TKind;
    struct Case {
        std::string text;
        K kind;
        std::string read;
    } cases[] = {
        // A BODY response: the status line goes, ".." loses a dot at a line start only, "." ends it.
        {"222 0 <a@b> body\r\n..x\r\n...\r\na..b\r\n.\r\nafter the end\r\n", K::BodyResponse,
         ".x\r\n..\r\na..b\r\n"},
        {"220 3 <a@b>\r\nSubject: s\r\n\r\n..\r\n.y\r\n.\r\n", K::ArticleResponse,
         "Subject: s\r\n\r\n.\r\n.y\r\n"},
        {"220\nA: 1\n\n..b\n.\n", K::ArticleResponse, "A: 1\n\n.b\n"},
        // A response cut off before its end line, and one ending in a bare ".".
        {"222 body\r\n..a\r\nb", K::BodyResponse, ".a\r\nb"},
        {"222 body\r\nb\r\n.", K::BodyResponse, "b\r\n"},
        // A stored article, and lines that only look like status lines, are read as they stand.
        {"Subject: s\r\n\r\n..x\r\n.\r\nmore", K::Stored, "Subject: s\r\n\r\n..x\r\n.\r\nmore"},
        {"2220 x\r\n..x\r\n", K::Stored, "2220 x\r\n..x\r\n"},
        {"221 0 <a@b> head\r\n..x\r\n", K::Stored, "221 0 <a@b> head\r\n..x\r\n"},
    };
    for (const Case& c : cases) {
        // Every block size from the smallest: dots and line breaks meet block edges somewhere.
        for (size_t block : {64u, 65u, 66u, 67u, 70u, 1024u}) {
            TTextArticle source(c.text);
            TArticleReader reader(source, block);
            EXPECT_EQ(reader.Kind(), c.kind) << c.text;
            EXPECT_EQ(ReadAllPieces(reader), c.read) << c.text << " block " << block;
        }
    }
}

TEST(TArticleReader, StuffedDotsAtEveryBlockEdge) {
    // Lines of every length, many starting with dots, so that a line start, a first dot and a
    // second dot each fall on the last byte of a block for some block size.
    std::string body, expected;
    for (int i = 0; i < 60; ++i) {
        std::string line = std::string(static_cast<size_t>(i % 7), 'x') + (i % 3 ? "" : ".") + "v";
        if (i % 2) line = "." + line; // a line starting with a dot is sent with two
        expected += line + "\r\n";
        body += (line[0] == '.' ? "." : "") + line + "\r\n";
    }
    std::string response = "222 0 <id@x> body\r\n" + body + ".\r\n";
    for (size_t block = 64; block < 200; ++block)
        ASSERT_EQ(Read(response, block), expected) << "block " << block;
}

TEST(TArticleReader, HeaderBlockEndsAtTheFirstBlankLine) {
    struct Case {
        std::string text;
        std::string body;
    } cases[] = {
        {"A: 1\r\nB: 2\r\n\r\nbody\r\n", "body\r\n"},
        {"A: 1\n \t\nbody", "body"},
        {"A: 1\r\rbody\r\n", "body\r\n"}, // lone CR line ends
        {"\r\nbody", "body"},
        {"A: 1\r\n\r\n\r\nbody", "\r\nbody"},
        {"A: 1\r\n   ", ""}, // a blank last line without a line break
        // No blank line at all: nothing is cut.
        {"A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n"},
        {"no header", "no header"},
    };
    for (const Case& c : cases)
        for (size_t block : {64u, 1024u}) {
            // Padding puts the blank line's CR and LF into different blocks for some sizes.
            for (size_t pad : {0u, 1u, 2u, 60u, 61u, 62u}) {
                std::string text = pad ? "P: " + std::string(pad, 'p') + "\r\n" + c.text : c.text;
                std::string want = c.body;
                if (pad && c.body == c.text) want = text;
                EXPECT_EQ(Read(text, block, true), want) << c.text << " pad " << pad << " block " << block;
            }
        }
}

TEST(TLineSplitter, SameLinesAsSplitLinesInAnyPieces) {
    const std::string texts[] = {"a\r\nb\nc\rd", "a\r\r\nb\n\n", "\r\n\r\n", "x", "", "a\r", "\n\ra\r\n\rb"};
    for (const std::string& text : texts)
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            std::vector<std::string> lines;
            TLineSplitter split;
            auto line = [&](std::string_view l) { lines.emplace_back(l); };
            split.Feed(std::string_view(text).substr(0, cut), line);
            split.Feed(std::string_view(text).substr(cut), line);
            split.Finish(line);
            EXPECT_EQ(lines, SplitLines(text)) << "cut " << cut << " of " << text.size();
        }
}
