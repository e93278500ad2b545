#include "app/Charset.h"
#include "app/FileUtils.h"
#include "app/Rfc2047.h"
#include "app/TextUtils.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

std::string Fixture(const std::string& name) {
    return ReadFileText(test::DataFile("charsets/" + name));
}

// The value of the first header with this name, folded lines included, without the final line end.
std::string HeaderValue(const std::string& article, const std::string& name) {
    std::vector<std::string> lines = SplitLines(article);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!StartsText(name + ":", lines[i])) continue;
        std::string value = lines[i].substr(name.size() + 1);
        while (i + 1 < lines.size() && !lines[i + 1].empty() &&
               (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t'))
            value += "\r\n" + lines[++i];
        return Trim(value);
    }
    ADD_FAILURE() << "no header " << name;
    return {};
}

// Encoded words of an encoded header value.
std::vector<std::string> EncodedWords(const std::string& value) {
    std::vector<std::string> words;
    for (size_t pos = 0; (pos = value.find("=?", pos)) != std::string::npos;) {
        size_t q1 = value.find('?', pos + 2), q2 = value.find('?', q1 + 1), end = value.find("?=", q2 + 1);
        words.push_back(value.substr(pos, end + 2 - pos));
        pos = end + 2;
    }
    return words;
}

} // namespace

TEST(DecodeHeader, EncodedWordsAndTheBlanksBetweenThem) {
    struct Case {
        const char* value;
        const char* expect;
    } cases[] = {
        {"plain text", "plain text"},
        {"=?iso-8859-1?q?this=20is=20some=20text?=", "this is some text"},
        {"=?ISO-8859-1?Q?a_b?=", "a b"},
        {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n "
         "=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
         "If you can read this you understand the example."},
        // Blanks between two words go, blanks next to plain text stay.
        {"=?ISO-8859-1?Q?a?=  \t =?ISO-8859-1?Q?b?=", "ab"},
        {"=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=", "a b"},
        {" this =?iso-8859-1?q?is?= some =?iso-8859-1?q?t?=\n =?iso-8859-1?q?e?= \n =?iso-8859-1?q?x?=",
         " this is some tex"},
        {"=?ISO-8859-1?Q?a?==?ISO-8859-1?Q?b?==?ISO-8859-1?Q?c?= =?ISO-8859-1?Q?d?=", "abcd"},
        {"[SPAM]=?utf-8?B?VGhpcyBpcyB0aGU=?= end", "[SPAM]This is the end"},
        {"Some text =?utf-8?Q??=here", "Some text here"},
        {"Les Communs - =?utf-8?Q?R=C3=A9capitulatif?= de la\r\n =?utf-8?Q?r=C3=A9servation?= 42",
         "Les Communs - R\u00e9capitulatif de la r\u00e9servation 42"},
        // Language suffix, lower-case encoding letter, missing base64 padding, stray "=" in Q.
        {"=?ISO-8859-1*fr?q?caf=E9?=", "caf\u00e9"},
        {"=?UTF-8?b?w6k?=", "\u00e9"},
        {"=?UTF-8?B?QUI=?=", "AB"},
        {"=?UTF-8?B?QQ?=", "A"},
        {"=?UTF-8?B?\?=", ""}, // no text at all
        {"=?UTF-8?Q?100=_sure=4?=", "100= sure=4"},
        // Line breaks and zero bytes inside a word do not reach the caller.
        {"=?UTF-8?Q?a=0D=0Ab=00c?=", "a  b c"},
    };
    for (auto& c : cases)
        EXPECT_EQ(DecodeHeader(c.value), c.expect) << c.value;
}

TEST(DecodeHeader, MalformedOrUnknownWordsStayAsWritten) {
    const char* unchanged[] = {
        " =? x",
        "=?utf-8",
        "=?utf-8? ",
        "let's = try =?iso-8859-1? to break =? the parser",
        "=?iso-8859-1?q?this is some text?=", // blanks inside a word
        "=?UTF-8?X?abc?=",                    // no such encoding
        "=??Q?abc?=",                         // no charset
        "=?*en?Q?abc?=",                      // only a language
        "=?INVALID?Q?abc?=",                  // unknown charset
        "=?UTF-8?B?ab$c?=",                   // not base64
        "=?UTF-8?B?abcde?=",                  // impossible base64 length
        "=?UTF-8?B?a===?=",
        "=?UTF-8?B?QQ=?=",      // padding that does not fill the group
        "=?UTF-8?B?QUJD=?=",    // padding after a whole group
        "=?UTF-8?B?QQ==QQ==?=", // padding inside the text
        "=?UTF-8//IGNORE?Q?abc?=",
    };
    for (const char* v : unchanged)
        EXPECT_EQ(DecodeHeader(v), v) << v;
    // A bad word between two good ones keeps the blanks around it.
    EXPECT_EQ(DecodeHeader("=?UTF-8?Q?a?= =?BAD?Q?b?= =?UTF-8?Q?c?="), "a =?BAD?Q?b?= c");
}

TEST(DecodeHeader, CharacterSplitAcrossTwoWords) {
    // U+20AC is E2 82 AC in UTF-8; each word alone is not valid.
    EXPECT_EQ(DecodeHeader("=?UTF-8?Q?price_=E2=82?= =?UTF-8?Q?=AC5?="), "price \u20ac5");
    EXPECT_EQ(DecodeHeader("=?utf-8?B?4oI=?=\r\n\t=?UTF-8?B?rA==?="), "\u20ac");
    // Shift_JIS pair split between words, charset names written differently.
    EXPECT_EQ(DecodeHeader("=?Shift_JIS?Q?=82?= =?shift_jis?Q?=A0?="), "\u3042");
    // A word in another charset in between breaks the join: both halves are bad on their own.
    EXPECT_EQ(DecodeHeader("=?UTF-8?Q?=E2=82?= =?ISO-8859-1?Q?x?= =?UTF-8?Q?=AC?="), "\uFFFD\uFFFDx\uFFFD");
}

TEST(DecodeHeader, TargetAndFallbackCharsets) {
    EXPECT_EQ(DecodeHeader("=?UTF-8?Q?caf=C3=A9?=", "ISO-8859-1"), "caf\xE9");
    EXPECT_EQ(DecodeHeader("=?KOI8-R?B?8NLJ18XU?= x", "ISO-8859-1"), "?????? x");
    EXPECT_EQ(DecodeHeader("=?UTF-8?Q?=C3=BC?=", "windows-1250"), "\xFC");
    EXPECT_EQ(DecodeHeader("=?UTF-8?Q?=C3=BC?=", "no-such-set"), "\u00fc");

    std::string flanker = Fixture("flanker_raw-latin1-from.eml");
    std::string from = HeaderValue(flanker, "From");
    EXPECT_EQ(DecodeHeader(from, "UTF-8", "ISO-8859-1"), "\"Ingo L\u00fctkebohle\" <ingo@blank.pages.de>");
    // No fallback: raw bytes are taken as the target's; invalid UTF-8 is replaced.
    EXPECT_EQ(DecodeHeader(from), "\"Ingo L\uFFFDtkebohle\" <ingo@blank.pages.de>");
    EXPECT_EQ(DecodeHeader(from, "ISO-8859-1"), from);
    // Raw UTF-8 is recognised as such even with a single-byte fallback.
    EXPECT_EQ(DecodeHeader("J\u00f6rg =?ISO-8859-1?Q?M=FCller?=", "UTF-8", "ISO-8859-1"),
              "J\u00f6rg M\u00fcller");
}

TEST(DecodeHeader, CorpusHeaders) {
    std::string mmp = Fixture("mmp_encoded-headers.txt");
    struct Case {
        const char* header;
        const char* expect;
    } mmpCases[] = {
        {"Subject", "\u00a1Hola, se\u00f1or!"},
        {"To", "M\u00fcller M\u00fczner <muzner@example.com>"},
        {"Other", "\u0641\u064a \u0625\u064a\u0647 \u064a\u0627 \u0628\u0627\u0634\u0627"},
        {"From", "\"Jon Snow\" <jsnow@example.com>,\tM\u00fcller M\u00fczner <muzner@example.com>"},
        {"Cc", "Andreas M\u00fczner <andreas.muzner@example.com>"},
        {"Bcc", "Andreas M\u00fczner <andreas.muzner@example.com>"},
        {"Test", "\u0422\u0435\u0445\u043d\u0438\u0447\u0435\u0441\u043a\u0438\u0435 "
                 "\u0440\u0430\u0431\u043e\u0442\u044b "
                 "(ERP \u0413\u0430\u043b\u0430\u043a\u0442\u0438\u043a\u0430 \u0438 "
                 "\u041e\u0442\u0447\u0435\u0442\u044b "
                 "\u0422\u0414)"},
        {"Subject-X", "FAMILY eCarsharing GAUTING STA-CL51E - Buchung ge\u00e4ndert Text"},
    };
    for (auto& c : mmpCases)
        EXPECT_EQ(DecodeHeader(HeaderValue(mmp, c.header)), c.expect) << c.header;

    // The same block with an unknown charset in the subject: that word stays.
    EXPECT_EQ(DecodeHeader(HeaderValue(Fixture("mmp_invalid-charset.txt"), "Subject")),
              HeaderValue(Fixture("mmp_invalid-charset.txt"), "Subject"));

    std::string mt = Fixture("mimetools_encoded.hdr");
    EXPECT_EQ(DecodeHeader(HeaderValue(mt, "To")), "Keld J\u00f8rn Simonsen <keld@dkuug.dk>");
    EXPECT_EQ(DecodeHeader(HeaderValue(mt, "CC")), "Andr\u00e9  Pirard <PIRARD@vm1.ulg.ac.be>");
    EXPECT_EQ(DecodeHeader(HeaderValue(mt, "Subject")),
              "If you can read this you understand the example... cool!");

    struct FileCase {
        const char* file;
        const char* header;
        const char* expect;
    } files[] = {
        {"pmmp_issue212_windows-1250.eml", "Subject",
         "Automatyczna odpowied\u017a: Piotrze, test z 6 miesi\u0119cy nauki ci\u0105gle na Ciebie czeka"},
        {"pmmp_issue149_iso-8859-8-i.eml", "Subject",
         "\u05de\u05e2\u05e0\u05d4 '\u05d0\u05e0\u05d9 \u05dc\u05d0 \u05e0\u05de\u05e6\u05d0': Invoice "
         "02722027"},
        {"pmmp_issue116_iso-2022-jp.eml", "Subject", "\u0416\u0414\u211641 \u043e\u0442 28.09.2016"},
        {"webklex_ks_c_5601-1987_headers.eml", "From", "\uae40 \ud604\uc9c4 <from@there.com>"},
        {"webklex_ks_c_5601-1987_headers.eml", "Subject",
         "RE: \ud68c\uc6d0\ub2d8\uaed8 Ersi\ub2d8\uc774 \uba54\uc2dc\uc9c0\ub97c "
         "\ubcf4\ub0c8\uc2b5\ub2c8\ub2e4."},
        {"webklex_windows-1251_b.eml", "Subject",
         "\u0421\u0432\u0435\u0436\u0438\u0439 \u043f\u0440\u0430\u0439\u0441-\u043b\u0438\u0441\u0442"},
        {"hunnysoft_m2004_8bit_inside_encoded_word.txt", "Subject", "Die Hasen und die Fr\u00f6sche"},
        {"hunnysoft_m2004_8bit_inside_encoded_word.txt", "To", "Heinz M\u00fcller <mueller@example.com>"},
    };
    for (auto& c : files)
        EXPECT_EQ(DecodeHeader(HeaderValue(Fixture(c.file), c.header)), c.expect) << c.file;

    // Unknown charset label and broken base64: left exactly as they are.
    for (auto [file, header] : {std::pair{"webklex_undefined_charset_header.eml", "Subject"},
                                std::pair{"webklex_undefined_charset_header.eml", "From"},
                                std::pair{"webklex_invalid_utf8_b_word.eml", "Subject"}}) {
        std::string value = HeaderValue(Fixture(file), header);
        EXPECT_EQ(DecodeHeader(value), value) << file;
    }
}

TEST(EncodeHeader, LeavesPlainTextAndEncodesOnlyWhatNeedsIt) {
    EXPECT_EQ(EncodeHeader("Re: plain subject =? no"), "Re: plain subject =? no");
    EXPECT_EQ(EncodeHeader("Re: Gr\u00fc\u00dfe aus K\u00f6ln"),
              "Re: =?UTF-8?B?R3LDvMOfZQ==?= aus =?UTF-8?B?S8O2bG4=?=");
    // Neighbouring words share one encoded word, blank included.
    EXPECT_EQ(EncodeHeader("caf\u00e9 cr\u00e8me", "ISO-8859-1"), "=?ISO-8859-1?Q?caf=E9_cr=E8me?=");
    // Mostly non-ASCII text: B is shorter.
    EXPECT_EQ(EncodeHeader("\u041f\u0440\u0438\u0432\u0435\u0442", "koi8-r"), "=?KOI8-R?B?8NLJ18XU?=");
    // Unknown charset: UTF-8.
    EXPECT_EQ(EncodeHeader("\u00e9t\u00e9", "no-such-set"), "=?UTF-8?B?w6l0w6k=?=");
    // Mostly ASCII: Q is shorter.
    EXPECT_EQ(EncodeHeader("Fr\u00f6sche", "ISO-8859-1"), "=?ISO-8859-1?Q?Fr=F6sche?=");
}

TEST(EncodeHeader, RoundTripsWithinLimits) {
    struct Case {
        std::string text;
        const char* charset;
    } cases[] = {
        {"Re: Gr\u00fc\u00dfe aus K\u00f6ln  und  \u00fcberall", "UTF-8"},
        {"Re: Gr\u00fc\u00dfe aus K\u00f6ln", "ISO-8859-1"},
        {std::string(40, 'x') + " \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148 " + std::string(30, 'y'),
         "ISO-8859-2"},
        {"\u0427\u0442\u043e \u0434\u0435\u043b\u0430\u0442\u044c? " + std::string(120, 'a') +
             " \u0427\u0442\u043e \u0434\u0435\u043b\u0430\u0442\u044c \u0434\u0430\u043b\u044c\u0448\u0435",
         "KOI8-R"},
        {"\u65e5\u672c\u8a9e\u306e\u4ef6\u540d\u3067\u3059\u3002\u9577\u3044\u9577\u3044\u4ef6\u540d\u3092"
         "\u6298\u308a\u8fd4\u3057\u3066\u304f\u3060\u3055\u3044\u3002\u3053\u308c\u306f\u30c6\u30b9\u30c8"
         "\u3067\u3059\u3002\u3082\u3046\u5c11\u3057\u9577\u304f\u3057\u307e\u3059\u3002",
         "ISO-2022-JP"},
        {"\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604\U0001F605\U0001F606\U0001F607\U0001F608"
         "\U0001F609"
         "\U0001F60A\U0001F60B\U0001F60C\U0001F60D\U0001F60E\U0001F60F\U0001F610\U0001F611\U0001F612"
         "\U0001F613",
         "UTF-8"},
        {"M\u00fcller (Fr\u00f6sche) +1 =?x?q?y?= a_b", "UTF-7"},
        {"  leading and trailing \u00e9  ", "windows-1252"},
        {"tab\tand \u010cesk\u00fd", "CP895"},
    };
    for (auto& c : cases) {
        for (size_t used : {size_t(0), size_t(9)}) {
            std::string encoded = EncodeHeader(c.text, c.charset, used);
            SCOPED_TRACE(c.charset + std::string(": ") + encoded);
            EXPECT_EQ(DecodeHeader(encoded), c.text);

            // Lines are folded with CR LF + blank and stay within 76 characters.
            std::vector<std::string> lines;
            for (size_t start = 0;;) {
                size_t crlf = encoded.find("\r\n", start);
                lines.push_back(encoded.substr(start, crlf - start));
                if (crlf == std::string::npos) break;
                start = crlf + 2;
            }
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i > 0) EXPECT_TRUE(!lines[i].empty() && (lines[i][0] == ' ' || lines[i][0] == '\t'));
                if (lines[i].find("=?") != std::string::npos)
                    EXPECT_LE(lines[i].size() + (i == 0 ? used : 0), 76u) << lines[i];
            }
            EXPECT_EQ(encoded.find('\n'), encoded.find("\r\n") == std::string::npos
                                              ? std::string::npos
                                              : encoded.find("\r\n") + 1);

            // Every word is at most 75 characters and decodes on its own: no character is split.
            for (const std::string& word : EncodedWords(encoded)) {
                EXPECT_LE(word.size(), 75u) << word;
                std::string alone = DecodeHeader(word);
                EXPECT_NE(alone, word);
                EXPECT_EQ(alone.find("\uFFFD"), std::string::npos) << word;
            }
        }
    }
}
