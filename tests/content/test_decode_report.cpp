/*
 * Checks the one-line summary of a decode, built from real decode results of corpus articles, and
 * that names, reasons and labels taken from articles are shown with control characters escaped as
 * \xNN. The first test decodes each case's articles into a new temporary folder and compares the
 * summary; the second builds results by hand.
 */
#include "CodecTestUtil.h"
#include "app/FileUtils.h"
#include "content/DecodeReport.h"

#include <gtest/gtest.h>

using namespace tarnel;
using test::DataFile;
using test::ReadAll;

namespace {

// Gives "message 1" to "message n", the labels the summary uses for articles, numbered from 1, so
// the second article shows as "message 2".
std::vector<std::string> Labels(size_t n) {
    std::vector<std::string> labels;
    for (size_t i = 1; i <= n; ++i)
        labels.push_back("message " + std::to_string(i));
    return labels;
}

} // namespace

// Articles from the corpus decoded for real, and the line that sums the decode up (the window's
// status text, the command line's last line when something is wrong).
TEST(DecodeSummary, NamesEachFileOrArticleThatIsNotWholeWithItsReason) {
    struct TCase {
        std::vector<std::string>
            Articles; // corpus files; "" for an article not downloaded, "text" for plain text
        std::string Summary;
    };
    const std::vector<TCase> cases = {
        {{"yenc/yenc13_00000005.ntx"}, "Finished decoding binary"},
        {{"yenc/yenc13_00000021.ntx", "yenc/yenc13_00000020.ntx"}, "Finished decoding binary"},
        {{"yenc/yenc13_00000005_checksum_mismatch.ntx"},
         "Decoded with problems: testfile.txt.corrupt: Bad CRC"},
        {{"yenc/yenc13_00000020.ntx"},
         "Decoded with problems: joystick.jpg.incomplete: Parts missing: 11250 of 19338 bytes received"},
        {{"yenc/yenc13_00000020.ntx", ""},
         "Nothing decoded: message 2: empty (not downloaded), so nothing was decoded"},
        {{"text"}, "Nothing decoded: message 1: holds nothing to decode"},
        {{"yenc/yenc13_00000005.ntx", "text"}, "Decoded with problems: message 2: holds nothing to decode"},
    };
    for (const TCase& c : cases) {
        // A fresh folder for each case, so files decoded by an earlier case cannot change the
        // names this case's files get.
        TTempDir out;
        std::vector<std::string> texts;
        // An empty entry gives an empty article text, which the summary reports as not downloaded.
        for (const std::string& a : c.Articles)
            texts.push_back(a.empty()     ? std::string()
                            : a == "text" ? std::string("Subject: hello\r\n\r\nJust words.\r\n")
                                          : ReadAll(DataFile(a)));
        const TBinaryDecodeResult r = DecodeBinaryArticles(texts, out.Path());
        EXPECT_EQ(DecodeSummary(r, Labels(texts.size())), c.Summary) << c.Articles.front();
    }
}

TEST(DecodeSummary, TextsFromArticlesAreShownWithoutTheirControlCharacters) {
    TDecodedFile f;
    f.Name = "evil\x1b[2J.bin";
    f.Size = 3;
    f.Corrupt = true;
    f.Complete = true;
    f.CorruptReason = "Bad CRC\r\n";
    // The line is tab separated (name, size, completeness, reason), with ESC shown as \x1b and CR
    // LF as \x0d\x0a.
    EXPECT_EQ(DecodeResultLine(f), "evil\\x1b[2J.bin\t3\tcomplete\tBad CRC\\x0d\\x0a");
    TBinaryDecodeResult r;
    r.Files.push_back(f);
    r.Articles = {TArticleUse::Decoded};
    // The third argument is an error text, put after "Decoding failed:" and followed by each file
    // not whole with its reason.
    EXPECT_EQ(DecodeSummary(r, {"m\x07"}, "Unable to write \x1b]0;x\x07"),
              "Decoding failed: Unable to write \\x1b]0;x\\x07; evil\\x1b[2J.bin: Bad CRC\\x0d\\x0a");
    // The summary names the second article, whose label is escaped as well.
    EXPECT_EQ(DecodeSummary(NotDownloadedResult({true, false}), {"a", "b\x1b"}),
              "Nothing decoded: b\\x1b: empty (not downloaded), so nothing was decoded");
}
