// Decoded files: never replacing a file and named only when done, encoded parts saved in every way,
// and the MIME attachments of real and hostile messages.
#include "BinaryArticles.h"
#include "CodecTestUtil.h"
#include "app/Charset.h"
#include "app/TextUtils.h"
#include "content/BinaryDecode.h"
#include "content/BinaryParts.h"
#include "content/Crc32.h"
#include "content/MimeParts.h"
#include "content/UUBlocks.h"
#include "content/UUCode.h"
#include "content/yDecoder.h"
#include "content/yEncoder.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

using namespace tarnel;
using test::Article;
using test::Corpus;
using test::DataFile;
using test::Mime;
using test::ReadAll;

TEST(DecodedFiles, NeverReplaceAFileAndAreNamedOnlyWhenDone) {
    // Each decoder fed the first half of its data, then the rest or nothing more. A file of the
    // same name was there before: it stays as it was. Half-way the folder shows no new name, only
    // a hidden partial file; at the end the file has the first free name, which says when the data
    // did not arrive whole.
    test::TTestHome source;
    const std::string data = test::AsString(test::RandomBytes(5000, 11));
    std::string uu, b64, yenc;
    {
        std::istringstream in(data);
        std::ostringstream out;
        TUUCode().Encode(in, out, "data.bin");
        uu = out.str();
    }
    {
        std::istringstream in(data);
        std::ostringstream out;
        Base64Encode(in, out);
        b64 = Mime(
            "Content-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Transfer-Encoding: base64",
            out.str());
    }
    {
        TyPartEncoder enc(test::WriteFile(source.Scratch() + "data.bin", data), "data.bin", 128, 0);
        enc.WritePart(1, [&](std::string_view p) { yenc += p; });
    }
    // Runs a decoder over the text's lines (the first `lines` of them when not 0), calling halfWay
    // in the middle; returns the decoded file's outcome.
    using TRun = std::function<TDecodedFile(const std::string& dir, const std::string& text,
                                            const std::function<void()>&)>;
    auto lineByLine = [](auto& decoder, const std::string& text, const std::function<void()>& halfWay) {
        const std::vector<std::string> lines = SplitLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i == lines.size() / 2) halfWay();
            decoder.Line(lines[i]);
        }
        decoder.Finish();
    };
    struct Case {
        const char* what;
        std::string text;
        TRun run;
    } cases[] = {
        {"uuencoded", uu,
         [&](const std::string& dir, const std::string& text, const std::function<void()>& halfWay) {
             TUUBlockDecoder d(dir);
             lineByLine(d, text, halfWay);
             return d.Files().at(0);
         }},
        {"MIME Base64", b64,
         [&](const std::string& dir, const std::string& text, const std::function<void()>& halfWay) {
             TMimeBase64Parts d(dir);
             lineByLine(d, text, halfWay);
             return d.Files().at(0);
         }},
        {"yEnc", yenc,
         [&](const std::string& dir, const std::string& text, const std::function<void()>& halfWay) {
             TyDecoder d;
             d.OutputPath = dir;
             d.BeginRun();
             d.Feed(text.data(), text.size() / 2);
             halfWay();
             d.Feed(text.data() + text.size() / 2, text.size() - text.size() / 2);
             d.EndInput("text");
             d.EndRun();
             return d.DecodedFiles().at(0);
         }},
    };
    for (const Case& c : cases) {
        for (bool whole : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (whole ? ", whole" : ", cut off"));
            test::TTestHome home;
            const std::string dir = home.Scratch();
            test::WriteFile(dir + "data.bin", "mine");
            std::vector<std::string> halfWay;
            const std::string text = whole ? c.text : c.text.substr(0, c.text.size() * 3 / 4);
            TDecodedFile f = c.run(dir, text, [&] { halfWay = test::FolderEntries(dir); });
            ASSERT_EQ(halfWay.size(), 2u);
            EXPECT_TRUE(halfWay[0].starts_with(".data.bin.partial-")) << halfWay[0];
            EXPECT_EQ(halfWay[1], "data.bin");
            EXPECT_EQ(ReadAll(dir + "data.bin"), "mine");
            const std::string named = whole ? "data1.bin" : "data.bin.incomplete";
            EXPECT_EQ(f.Path, dir + named);
            EXPECT_EQ(test::FolderEntries(dir), (std::vector<std::string>{"data.bin", named}));
            EXPECT_EQ(f.Intact(), whole) << DecodeOutcomeText(f);
            if (whole) {
                EXPECT_TRUE(ReadAll(f.Path) == data);
            }
        }
    }
}

TEST(DecodeBinaryArticles, EncodedPartsRoundTripSavedWithOrWithoutHeadersAndWithEmptyLines) {
    // Seeded random files of many sizes, encoded in parts with many line lengths, so that the data
    // of many parts ends exactly at a line end (with line length 1, every part's does). The parts
    // are decoded as articles saved without headers, with headers, and with empty lines put into
    // their data (as older encoders leave before "=yend"): byte-exact, every part found.
    test::TTestHome home;
    std::mt19937 rng(20240611);
    int atLineEnd = 0, posts = 0;
    for (int line : {1, 2, 3, 7, 16, 61, 128}) {
        for (size_t size : {1u, 2u, 127u, 128u, 129u, 1000u, 4099u}) {
            SCOPED_TRACE("line " + std::to_string(line) + ", size " + std::to_string(size));
            const std::string data = test::AsString(test::RandomBytes(size, rng()));
            const int64_t partSize = std::max<int64_t>(size / 40 + 1, 1 + rng() % size);
            TyPartEncoder enc(test::WriteFile(home.Scratch() + "src.bin", data), "src.bin", line, partSize);
            std::vector<std::string> parts(enc.PartCount());
            for (int p = 1; p <= enc.PartCount(); ++p) {
                std::string& text = parts[p - 1];
                enc.WritePart(p, [&](std::string_view piece) { text += piece; });
                EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos) << "an empty line in part " << p;
                const size_t end = text.rfind("\r\n=yend"), last = text.rfind("\r\n", end - 1);
                if (end - last - 2 >= static_cast<size_t>(line)) ++atLineEnd;
            }
            struct Variant {
                const char* what;
                bool headers, emptyLines;
            } variants[] = {{"no headers", false, false},
                            {"headers", true, false},
                            {"no headers, empty lines", false, true},
                            {"headers, empty lines", true, true}};
            for (const Variant& v : variants) {
                SCOPED_TRACE(v.what);
                std::vector<std::string> articles;
                for (size_t p = 0; p < parts.size(); ++p) {
                    std::string text = parts[p];
                    if (v.emptyLines) {
                        text.insert(text.rfind("=yend"), "\r\n");
                        const size_t data = text.find("\r\n", text.find("=ypart")) + 2;
                        const size_t second = text.find("\r\n", data);
                        if (second < text.rfind("=yend")) text.insert(second + 2, "\r\n");
                    }
                    if (v.headers)
                        text = Article("src.bin (" + std::to_string(p + 1) + "/" +
                                           std::to_string(parts.size()) + ")",
                                       text);
                    articles.push_back(text);
                }
                const std::string out = home.Scratch() + "out" + std::to_string(posts++) + "/";
                std::filesystem::create_directories(out);
                TBinaryDecodeResult r = DecodeBinaryArticles(articles, out);
                ASSERT_EQ(r.Files.size(), 1u);
                EXPECT_TRUE(r.AllIntact()) << DecodeOutcomeText(r.Files[0]);
                EXPECT_EQ(r.Files[0].Path, out + "src.bin");
                EXPECT_TRUE(ReadAll(out + "src.bin") == data);
            }
        }
    }
    EXPECT_GT(atLineEnd, 50);
}

namespace {

// Decodes the articles into a new folder: each file as "name<TAB>outcome", and the folder's files
// with their bytes.
struct TDecoded {
    std::vector<std::string> Lines;
    std::map<std::string, std::string> Files;
};

TDecoded DecodeInto(const std::string& dir, const std::vector<std::string>& articles) {
    std::filesystem::create_directories(dir);
    TDecoded d;
    for (const TDecodedFile& f : DecodeBinaryArticles(articles, dir).Files)
        d.Lines.push_back(std::filesystem::path(f.Path).filename().string() + "\t" + DecodeOutcomeText(f));
    for (const auto& e : std::filesystem::directory_iterator(dir))
        d.Files[e.path().filename().string()] = ReadAll(e.path().string());
    return d;
}

// The files are those expected, each with its bytes (or, for an expectation ending in "...", the
// bytes it starts with).
void ExpectFiles(TDecoded& d, const std::map<std::string, std::string>& files) {
    EXPECT_EQ(d.Files.size(), files.size());
    for (const auto& [name, bytes] : files) {
        ASSERT_EQ(d.Files.count(name), 1u) << name;
        if (bytes.ends_with("..."))
            EXPECT_EQ(d.Files[name].substr(0, bytes.size() - 3), bytes.substr(0, bytes.size() - 3)) << name;
        else
            EXPECT_EQ(d.Files[name], bytes) << name;
    }
}

std::string MimeArticle(const std::string& subject, const std::string& headers, const std::string& body) {
    return "From: a@b.c\r\nSubject: " + subject + "\r\n" + headers + "\r\n" + body;
}

// A Base64 part of the multipart with boundary "b".
std::string Base64Part(const std::string& headers, const std::string& content) {
    return "--b\r\n" + headers + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + content + "\r\n";
}

} // namespace

TEST(DecodeBinaryArticles, MimeFilesOfRealMessages) {
    const std::string blue = Corpus("uu/hunnysoft_blueball.png"), red = Corpus("uu/hunnysoft_redball.png"),
                      green = Corpus("uu/hunnysoft_greenball.png");
    const std::string evil = "3d-eye-is-an-evil-filename because of excessive length and verbosity.  "
                             "Unfortunately what can we do given an idiotic situation such as this?";
    struct Case {
        const char* file;
        std::vector<std::string> lines;
        std::map<std::string, std::string> files;
    } cases[] = {
        // Nested multiparts; a Windows path in a quoted file name; names from Content-Type alone.
        {"mime/hunnysoft_m1005_attachments.txt",
         {"nsmailEG.png\tok", "nsmail39.png\tok", "redball.png\tok", "greenball.png\tok"},
         {{"nsmailEG.png", blue}, {"nsmail39.png", red}, {"redball.png", red}, {"greenball.png", green}}},
        // Uuencoded parts, one named in raw Latin-1: the uudecode step writes them, named in UTF-8.
        {"uu/hunnysoft_m3007_uuencode_cte.txt",
         {"greenball.png\tok", "blueball.png\tok", "HasenundFr\xC3\xB6sche.txt\tok"},
         {{"greenball.png", green},
          {"blueball.png", blue},
          {"HasenundFr\xC3\xB6sche.txt", Corpus("uu/hunnysoft_HasenundFrosche.txt")}}},
        // Names with a path and encoded words in them, or of 141 characters.
        {"mime/mimetools_multi-2evil.msg",
         {"3d-compress.gif\tok", evil + "\tok"},
         {{"3d-compress.gif", "GIF87a..."}, {evil, "GIF87a..."}}},
        // A name as an encoded word in KS C 5601 (the sample's picture data is cut short), and a text
        // file in Base64.
        {"charsets/pmmp_m0018_ks_c_5601-1987_param.eml",
         {"\xEC\x82\xAC\xEC\xA7\x84.JPG.incomplete\tBase64 data ends inside a group: 174 bytes received",
          "ATT00001.txt\tok"},
         {{"\xEC\x82\xAC\xEC\xA7\x84.JPG.incomplete", "\xFF\xD2\x7F..."},
          {"ATT00001.txt", "\r\n\r\n\r\nsent from my iPhone"}}},
        // The last part followed by an opening delimiter instead of the close delimiter.
        {"mime/enmime_bad-final-boundary.raw", {"foo_9E5D72.zip\tok"}, {{"foo_9E5D72.zip", "<html>\n"}}},
        // A character outside the Base64 alphabet inside a group is passed over.
        {"mime/enmime_malformed-base64-attach.raw", {"some.doc\tok"}, {{"some.doc", "<html>\n"}}},
        // Only text parts, however many lines look like delimiters: nothing to decode.
        {"mime/mime4j_intermediate-boundaries.msg", {}, {}},
        {"mime/cpython_msg_38.txt", {}, {}},
    };
    test::TTestHome home;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TDecoded d = DecodeInto(home.Scratch() + std::to_string(n++) + "/", {Corpus(c.file)});
        EXPECT_EQ(d.Lines, c.lines);
        ExpectFiles(d, c.files);
    }
}

TEST(DecodeBinaryArticles, MimeFilesOfHostileMessages) {
    const std::string mixed = "Content-Type: multipart/mixed; boundary=\"b\"\r\n";
    std::string description;
    for (int i = 0; i < 6; ++i)
        description += "A description line.\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> articles;
        std::vector<std::string> lines;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"bidirectional controls in names",
         {MimeArticle(
             "x", mixed,
             Base64Part("Content-Type: application/octet-stream; name=\"a\xE2\x80\xAEgpj.exe\"", "QUJD") +
                 Base64Part("Content-Disposition: attachment; filename*=UTF-8''b%E2%80%AEfdp.scr", "QUJD") +
                 "--b--\r\n")},
         {"agpj.exe\tok", "bfdp.scr\tok"},
         {{"agpj.exe", "ABC"}, {"bfdp.scr", "ABC"}}},
        {"a charset is never a name; a name in ISO-2022-JP",
         {MimeArticle(
             "x", mixed,
             Base64Part("Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Disposition: attachment",
                        "QUJD") +
                 Base64Part("Content-Type: application/octet-stream; "
                            "name=\"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhCLnR4dA==?=\"",
                            "QUJD") +
                 "--b--\r\n")},
         {"unknown.mime\tok", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt\tok"},
         {{"unknown.mime", "ABC"}, {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt", "ABC"}}},
        {"files in quoted-printable and 7bit; text parts are no files",
         {MimeArticle(
             "x", mixed,
             "--b\r\n\r\nthe text\r\n--b\r\nContent-Type: text/plain; name=notes.txt\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\nFr=F6sche sprach =\r\nein Redner.\r\n"
             "--b\r\nContent-Type: application/pgp-signature; name=signature.asc\r\n\r\n-----BEGIN PGP "
             "SIGNATURE-----\r\n--b\r\n\r\nfooter\r\n--b--\r\n")},
         {"notes.txt\tok", "signature.asc\tok"},
         {{"notes.txt", "Fr\xF6sche sprach ein Redner."},
          {"signature.asc", "-----BEGIN PGP SIGNATURE-----"}}},
        {"delimiters with trailing blanks, nested boundaries that clash",
         {MimeArticle("x", mixed,
                      "--b \t\r\nContent-Type: multipart/mixed; boundary=b_in\r\n\r\n" +
                          Base64Part("Content-Type: image/gif; name=in.gif", "R0lG").replace(0, 3, "--b_in") +
                          "--b_in--  \r\n--b  \r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" +
                          Base64Part("Content-Type: image/gif; name=same.gif", "R0lG") +
                          "--b--\r\n\r\n--b--\r\n")},
         {"in.gif\tok", "same.gif\tok"},
         {{"in.gif", "GIF"}, {"same.gif", "GIF"}}},
        {"missing close delimiter",
         {MimeArticle("x", mixed, Base64Part("Content-Type: image/gif; name=open.gif", "R0lG"))},
         {"open.gif.incomplete\tNo closing boundary: 3 bytes received"},
         {{"open.gif.incomplete", "GIF"}}},
        {"an article cut off in a Base64 line",
         {MimeArticle("x", mixed, Base64Part("Content-Type: image/gif; name=cut.gif", "R0lGOD"))},
         {"cut.gif.incomplete\tNo closing boundary: 4 bytes received"},
         {{"cut.gif.incomplete", "GIF8"}}},
        {"a description post first: the structure is the post's",
         {MimeArticle("pic.gif (0/2)", "Content-Type: text/plain\r\n", description),
          MimeArticle("pic.gif (1/2)", mixed, Base64Part("Content-Type: image/gif; name=pic.gif", "R0lG")),
          MimeArticle("pic.gif (2/2)", "", "ODlh\r\n--b--\r\n")},
         {"pic.gif\tok"},
         {{"pic.gif", "GIF89a"}}},
    };
    test::TTestHome home;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDecoded d = DecodeInto(home.Scratch() + std::to_string(n++) + "/", c.articles);
        EXPECT_EQ(d.Lines, c.lines);
        ExpectFiles(d, c.files);
    }

    // A name of 300 bytes in RFC 2231 sections: cut to 255 between characters, its extension kept.
    std::string sections = "filename*0*=UTF-8''";
    for (int i = 0; i < 150; ++i)
        sections += i % 30 == 29 ? "%C3%A4;\r\n filename*" + std::to_string(i / 30 + 1) + "*=" : "%C3%A4";
    TDecoded d = DecodeInto(home.Scratch() + "long/",
                            {MimeArticle("x", mixed,
                                         Base64Part("Content-Type: application/octet-stream\r\n"
                                                    "Content-Disposition: attachment;\r\n " +
                                                        sections + ".bin",
                                                    "QUJD") +
                                             "--b--\r\n")});
    ASSERT_EQ(d.Files.size(), 1u);
    const std::string name = d.Files.begin()->first;
    EXPECT_LE(name.size(), 255u);
    EXPECT_GE(name.size(), 250u);
    EXPECT_TRUE(IsValidUtf8(name));
    EXPECT_TRUE(name.starts_with("\xC3\xA4\xC3\xA4") && name.ends_with("\xC3\xA4.bin")) << name;
}
