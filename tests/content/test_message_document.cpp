#include "app/FileUtils.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/OwnLinks.h"
#include "content/TextToHTML.h"
#include "model/Folder.h"
#include "model/MessageDocument.h"
#include "model/NewsMessage.h"
#include "store/DataModule.h"
#include "store/Table.h"
#include "support/TestHome.h"

#include "HtmlCheck.h"

#include <gtest/gtest.h>

using namespace tarnel;
using tarnel::test::DataFile;
using tarnel::test::TTestHome;
using tarnel::test::WriteFile;

namespace {

struct TReadingStore {
    TTestHome Home;
    TDM Store{Home.Path()};
    TReadingStore() { ResetSettings(); }
    ~TReadingStore() { ResetSettings(); }

    // A message of a group as the article worker leaves it: the whole article in Body, its header
    // lines in Headers.
    static TNewsMessage Stored(const std::string& article, const std::string& subject, bool downloaded = true,
                               const std::vector<std::string>& decoded = {}) {
        size_t split = article.find("\r\n\r\n");
        if (split == std::string::npos) split = article.find("\n\n");
        std::string decodedText;
        for (const std::string& p : decoded)
            decodedText += p + "\r\n";
        static int64_t number = 0; // a group holds each number and Message-ID once
        ++number;
        int64_t id =
            TTable::Insert("newsmessages", {{"GroupID", int64_t(1)},
                                            {"ServerID", number},
                                            {"DownloadMessageID", number},
                                            {"MessageID", "<m" + std::to_string(number) + "@example>"},
                                            {"Subject", subject},
                                            {"From", std::string("Writer <writer@example.com>")},
                                            {"Date", std::string("Mon, 1 Jan 2024 10:00:00 +0000")},
                                            {"Lines", int64_t(10)},
                                            {"Read", false},
                                            {"Downloaded", downloaded},
                                            {"Headers", article.substr(0, split)},
                                            {"Body", article},
                                            {"SavedRaw", false},
                                            {"DecodedAttachments", decodedText}});
        return TNewsMessage::Load(static_cast<int32_t>(id));
    }
};

std::string BodyOf(const std::string& doc) {
    const std::string b = "\r\n</span>\r\n<span>\r\n", s = "\r\n</span>\r\n<span class=\"signature\">";
    size_t b0 = doc.find(b), s0 = doc.rfind(s);
    return doc.substr(b0 + b.size(), s0 - b0 - b.size());
}

} // namespace

TEST(MessageDocument, WhatThePaneShowsForEachKindOfMessage) {
    TReadingStore s;
    std::string article =
        "From: Writer <writer@example.com>\r\nSubject: Pictures\r\nNewsgroups: alt.test\r\n\r\n"
        "Hello <you>\r\n";
    // Not downloaded: the header summary and the placeholder, escaped.
    TNewsMessage notYet = TReadingStore::Stored(article, "Pictures", false);
    TMessageDocument doc = RenderNewsMessage(notYet, false);
    EXPECT_EQ(BodyOf(doc.HTML), "&lt;Message has not been downloaded&gt;");
    EXPECT_NE(doc.HTML.find("From: Writer &lt;<a href=\"mailto:writer@example.com\">"), std::string::npos);
    EXPECT_FALSE(doc.BodyShown);

    // A later part in a binaries group: the part placeholder, not read.
    TNewsMessage part = TReadingStore::Stored(article, "Pictures (2/5)");
    doc = RenderNewsMessage(part, true);
    EXPECT_EQ(BodyOf(doc.HTML),
              "&lt;This is part of a binary message - message body will not be displayed&gt;");
    EXPECT_FALSE(doc.BodyShown);
    // The same part in a text group is shown.
    EXPECT_EQ(BodyOf(RenderNewsMessage(part, false).HTML), "Hello &lt;you&gt;<BR>");

    // Decoded files: those that exist are listed, the pictures among them shown.
    std::string jpg = WriteFile(s.Home.Scratch() + "PIC.JPG", "jpeg bytes");
    std::string jpeg = WriteFile(s.Home.Scratch() + "pic.jpeg", "jpeg");
    TNewsMessage withFiles =
        TReadingStore::Stored(article, "Pictures (0/5)", true, {jpg, jpeg, s.Home.Scratch() + "gone.png"});
    doc = RenderNewsMessage(withFiles, true);
    EXPECT_TRUE(doc.BodyShown);
    ASSERT_EQ(doc.Attachments.size(), 2u);
    EXPECT_EQ(doc.Attachments[0].Path, jpg);
    EXPECT_EQ(doc.Attachments[0].Size, 10);
    EXPECT_EQ(doc.Attachments[1].Path, jpeg);
    EXPECT_NE(doc.HTML.find("<img src=\"" + FileUrl(jpg) + "\" border=\"0\">"), std::string::npos);
    EXPECT_EQ(doc.HTML.find("pic.jpeg"), std::string::npos);
    EXPECT_EQ(doc.HTML.find("gone.png"), std::string::npos);
    // Part 0 shows the attachment icon, a link with this document's key.
    EXPECT_NE(doc.HTML.find(OwnLink(kDecodeAction, doc.Token)), std::string::npos);
    EXPECT_EQ(ClassifyLink(OwnLink(kDecodeAction, doc.Token), doc.Token).Kind, TLinkKind::Action);
    EXPECT_EQ(RenderNewsMessage(part, false).HTML.find("tarnel://"), std::string::npos);

    // A key of the window's is used when given.
    std::string key = NewLinkToken();
    EXPECT_EQ(RenderNewsMessage(withFiles, true, false, key).Token, key);
    EXPECT_EQ(RenderEmptyDocument(key).Token, key);
}

TEST(MessageDocument, CorpusArticlesRender) {
    TReadingStore s;
    // A real message: its first text part is shown, not the article it forwards after it.
    const std::string forward = ReadFileText(DataFile("news/flanker_apache-message-news.eml"));
    TMessageDocument doc = RenderNewsMessage(TReadingStore::Stored(forward, "Fwd: x"), false);
    EXPECT_EQ(BodyOf(doc.HTML), "Sameer... someone for you to pester...&nbsp;&nbsp; :-)<BR>");
    // The forwarded article itself, whose signature is full of addresses.
    const size_t from = forward.find("Newsgroups: comp.infosystems"),
                 to = forward.rfind("--------------14251B16086--");
    ASSERT_LT(from, to);
    TNewsMessage news = TReadingStore::Stored(forward.substr(from, to - from), "Re: x");
    doc = RenderNewsMessage(news, false);
    size_t sig = doc.HTML.find("<span class=\"signature\">");
    ASSERT_NE(sig, std::string::npos);
    EXPECT_NE(doc.HTML.find("<a href=\"http://www.vni.com\">http://www.vni.com</a>", sig), std::string::npos);
    EXPECT_NE(doc.HTML.find("<a href=\"mailto:mangi@boulder.vni.com\">", sig), std::string::npos);
    EXPECT_EQ(tarnel::test::CheckFragment(BodyOf(doc.HTML)), "");

    // A NUL in the body does not cut the text short nor reach the document.
    TNewsMessage nul = TReadingStore::Stored(ReadFileText(DataFile("news/inn_article_bad-nul-body")), "nul");
    doc = RenderNewsMessage(nul, false);
    EXPECT_EQ(doc.HTML.find('\0'), std::string::npos);
    EXPECT_EQ(doc.HTML.substr(doc.HTML.size() - 7), "</HTML>");

    // An HTML part is shown sanitised when ViewHTML is on, as text when it is off.
    std::string html = ReadFileText(DataFile("mime/enmime_multimixed-no-closing-boundary.raw"));
    TNewsMessage withHTML = TReadingStore::Stored(html, "html");
    std::string body = BodyOf(RenderNewsMessage(withHTML, false).HTML);
    EXPECT_NE(body.find("<font color=\"navy\" face=\"Segoe UI\">"), std::string::npos) << body;
    EXPECT_EQ(tarnel::test::CheckFragment(body), "") << body;
    Settings().SetViewHTML(false);
    EXPECT_EQ(BodyOf(RenderNewsMessage(TReadingStore::Stored(html, "html"), false).HTML).find("<font"),
              std::string::npos);

    // A uuencoded picture: the body decodes with attachments, so the icon is there.
    TNewsMessage uu = TReadingStore::Stored(ReadFileText(DataFile("uu/newsreap_tax_jpg_article.msg")), "tax");
    doc = RenderNewsMessage(uu, false);
    EXPECT_NE(doc.HTML.find(OwnLink(kDecodeAction, doc.Token)), std::string::npos);
}

TEST(MessageDocument, SaveAsHtmlWritesWhatThePaneShowsWhole) {
    TReadingStore s;
    // A single-part HTML article, longer than the pane shows at first.
    std::string big = "From: a@example.com\r\nSubject: big\r\nContent-Type: text/html\r\n\r\n<p>";
    while (big.size() < kRenderLimit + 100000)
        big += "<b>word</b> and more words in the paragraph\r\n";
    big += "THE END<script>alert(1)</script></p>\r\n";
    TNewsMessage m = TReadingStore::Stored(big, "big");
    TMessageDocument pane = RenderNewsMessage(m, false);
    EXPECT_TRUE(pane.Truncated);
    EXPECT_EQ(pane.HTML.find("THE END"), std::string::npos);
    EXPECT_NE(BodyOf(pane.HTML).find("<p><b>word</b> and more"), std::string::npos); // sanitised, not text
    EXPECT_NE(RenderNewsMessage(m, false, true).HTML.find("THE END"), std::string::npos);

    // The file holds the same body as the pane, whole, and none of the program's links.
    std::string path = s.Home.Scratch() + "saved.htm";
    SaveMessageAsHTML(m, path);
    std::string saved = ReadFileText(path);
    EXPECT_NE(saved.find("<p><b>word</b> and more"), std::string::npos);
    EXPECT_NE(saved.find("THE END</p>"), std::string::npos);
    EXPECT_EQ(saved.find("script"), std::string::npos);
    EXPECT_EQ(saved.find("tarnel://"), std::string::npos);
    // With HTML shown as text in the pane, the file has it as text too.
    Settings().SetViewHTML(false);
    SaveMessageAsHTML(TReadingStore::Stored(big, "big"), path);
    EXPECT_NE(ReadFileText(path).find("&lt;b&gt;word&lt;/b&gt;"), std::string::npos);
}

TEST(MessageDocument, HeaderFieldsAreIsolatedAndShowTheirControls) {
    TReadingStore s;
    // "Invoice <RLO>fdp.exe" would read "Invoice exe.pdf".
    const std::string subject = "Invoice \xe2\x80\xae"
                                "fdp.exe";
    TNewsMessage m = TReadingStore::Stored("From: Writer <writer@example.com>\r\nSubject: " + subject +
                                               "\r\nNewsgroups: alt.test\r\n\r\nBody\r\n",
                                           subject);
    const std::string shown = "Subject: \xe2\x81\xa8Invoice \xe2\x9f\xa8U+202E\xe2\x9f\xa9"
                              "fdp.exe\xe2\x81\xa9";
    for (const std::string& doc : {RenderNewsMessage(m, false).HTML, SaveDocument(m)}) {
        EXPECT_NE(doc.find(shown), std::string::npos) << doc.substr(0, 2000);
        EXPECT_EQ(doc.find("\xe2\x80\xae"), std::string::npos);
    }
}

TEST(MessageDocument, LocalMessagesShowSubjectNewsgroupsAndAttachments) {
    TReadingStore s;
    TFolders folders;
    TLocalMessage& m = folders.Drafts().NewMessage();
    m.SetSubject("Draft <1>");
    m.SetNewsgroups("alt.test");
    m.SetBody("Text with www.example.com\r\n-- \r\nme");
    std::string file = WriteFile(s.Home.Scratch() + "doc.txt", "12345");
    m.SetAttachments({file, s.Home.Scratch() + "missing.txt"});
    TMessageDocument doc = RenderLocalMessage(m);
    EXPECT_NE(doc.HTML.find("Subject: Draft &lt;1&gt;<BR>Newsgroups: alt.test<br>"), std::string::npos);
    EXPECT_EQ(BodyOf(doc.HTML), "Text with <a href=\"http://www.example.com\">www.example.com</a><BR>");
    ASSERT_EQ(doc.Attachments.size(), 1u);
    EXPECT_EQ(doc.Attachments[0].Path, file);
    EXPECT_EQ(doc.Attachments[0].Size, 5);
    EXPECT_EQ(doc.HTML.find("<img"), std::string::npos);
    EXPECT_EQ(BodyOf(RenderEmptyDocument().HTML), "");
}
