// Composing: reply subjects, quoting and attribution, References, the checks before sending, and
// storing what the editor holds in the Outbox and Drafts.
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "model/Compose.h"
#include "model/Folder.h"
#include "model/LocalMessage.h"
#include "store/DataModule.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;
using Strings = std::vector<std::string>;

TEST(Compose, ReplySubjectGetsReOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"Hello", "Re: Hello"}, {"re: hello", "re: hello"}, {"RE:x", "RE:x"}, {"Aw: Hallo", "Re: Aw: Hallo"},
        {"", "Re: "},
    };
    for (const auto& [subject, expected] : cases)
        EXPECT_EQ(ReplySubject(subject), expected) << subject;
}

TEST(Compose, QuotingAndAttribution) {
    struct TCase {
        std::string Name, Body;
        bool TopPost;
        Strings Lines;
        bool CursorAtEnd;
    };
    const TCase cases[] = {
        {"bottom",
         "Hello.\n\nSecond paragraph.",
         false,
         {"On DATE Ann wrote:", ">Hello.", ">", ">Second paragraph.", ""},
         true},
        {"top", "Hello.", true, {"", "", "On DATE Ann wrote:", ">Hello."}, false},
        {"signature", "Text\n-- \nAnn\nwww.example.com", false, {"On DATE Ann wrote:", ">Text", ""}, true},
        // The last "--" line starts the signature; an earlier one is text.
        {"two dashes lines",
         "a\n--\nb\n  --  \nsig",
         false,
         {"On DATE Ann wrote:", ">a", ">--", ">b", ""},
         true},
        {"quoted already", ">earlier\nnew", false, {"On DATE Ann wrote:", ">>earlier", ">new", ""}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TReply r = MakeReply("Topic", c.Body, "On DATE Ann wrote:", c.TopPost, {"<a@x>"}, "<b@y>");
        EXPECT_EQ(r.Subject, "Re: Topic");
        EXPECT_EQ(r.Text, JoinLines(c.Lines));
        EXPECT_EQ(r.Cursor, c.CursorAtEnd ? r.Text.size() : 0u);
        EXPECT_EQ(r.References, "<a@x> <b@y>");
    }
    TDateTime date = FromTimeT(1700000000);
    EXPECT_EQ(Attribution("On %%DATE%% %%SENDER%% wrote:", date, "Ann <ann@example.com>"),
              "On " + FormatDateTime("%x", date) + " Ann <ann@example.com> wrote:");
    // The quick reply's text goes where the editor puts the cursor: under the quote, or above the
    // attribution when top posting.
    EXPECT_EQ(QuickReplyText("Agreed.", MakeReply("T", "x", "A:", false, {}, "<b@y>")),
              "A:\r\n>x\r\nAgreed.");
    EXPECT_EQ(QuickReplyText("Agreed.", MakeReply("T", "x", "A:", true, {}, "<b@y>")),
              "Agreed.\r\n\r\nA:\r\n>x");
}

TEST(Compose, ReferencesStayWithinFiveHundredCharacters) {
    Strings refs;
    for (int i = 0; i < 20; ++i)
        refs.push_back("<" + std::string(40, static_cast<char>('a' + i)) + "@news.example.com>");
    std::string r = ReplyReferences(refs, "<own.message.id@example.com>");
    EXPECT_LE(r.size(), 500u);
    EXPECT_TRUE(r.ends_with(" <own.message.id@example.com>")) << r;
    // The newest references stay, the oldest go.
    EXPECT_NE(r.find(refs.back()), std::string::npos);
    EXPECT_EQ(r.find(refs.front()), std::string::npos);
    EXPECT_EQ(r.front(), '<');
    EXPECT_EQ(ReplyReferences({}, "<x@y>"), "<x@y>");
    EXPECT_EQ(ReplyReferences({"<a@b>"}, "<x@y>"), "<a@b> <x@y>");
}

TEST(Compose, ChecksBeforeSending) {
    auto text = [](int lines, int quoted) {
        std::string t;
        for (int i = 0; i < lines; ++i)
            t += (i < quoted ? ">quoted\n" : "own\n");
        return t;
    };
    EXPECT_TRUE(ExcessiveQuoting(text(30, 23)));  // 23 > 10 and 77 %
    EXPECT_FALSE(ExcessiveQuoting(text(10, 10))); // not more than 10
    EXPECT_TRUE(ExcessiveQuoting(text(14, 11)));
    EXPECT_FALSE(ExcessiveQuoting(text(15, 11))); // 73 %

    TComposition c;
    EXPECT_EQ(CheckComposition(c, true),
              (std::vector<TComposeCheck>{TComposeCheck::NoServer, TComposeCheck::NoGroup,
                                          TComposeCheck::NoSubject, TComposeCheck::NoBody}));
    c.Server = "news.example.com";
    c.Newsgroups = " alt.test ";
    c.Subject = "S";
    c.Body = text(30, 23);
    EXPECT_EQ(CheckComposition(c, true), std::vector<TComposeCheck>{TComposeCheck::ExcessiveQuoting});
    EXPECT_TRUE(CheckComposition(c, false).empty());
    EXPECT_TRUE(IsQuestion(TComposeCheck::ExcessiveQuoting));
    EXPECT_FALSE(IsQuestion(TComposeCheck::NoGroup));
    EXPECT_EQ(CheckText(TComposeCheck::NoGroup), "You need to select a newsgroup to send this message to");
}

TEST(Compose, ReplyGroups) {
    EXPECT_EQ(ReplyNewsgroups("From: a\r\nNewsgroups: alt.a,alt.b\r\nSubject: s\r\n"), "alt.a,alt.b");
    EXPECT_EQ(ReplyNewsgroups("Newsgroups: alt.a,alt.b\r\nFollowup-To: alt.b\r\n"), "alt.b");
    EXPECT_EQ(ReplyNewsgroups("Newsgroups: alt.a\r\nfollowup-to: poster\r\n"), "alt.a");
    EXPECT_EQ(ReplyNewsgroups("Newsgroups: alt.a,\r\n alt.c\r\n"), "alt.a, alt.c");
}

TEST(Compose, OutboxDraftsAndReediting) {
    TTestHome home;
    TDM store(home.Path());
    ResetSettings();
    Settings().CustomHeaders().Add("X-Face: abc");
    TFolders folders;
    std::string kept = WriteFile(home.Scratch() + "kept.bin", "data");
    TComposition c;
    c.Server = "news.example.com";
    c.Identity = 4;
    c.Newsgroups = "alt.test";
    c.CC = "bob@example.com";
    c.Subject = "Draft subject";
    c.FollowUpTo = "alt.other";
    c.References = "<a@b>";
    c.Body = "Line 1\r\nLine 2";
    c.Attachments = {kept, home.Scratch() + "gone.bin"};

    int32_t draft = SaveDraft(folders, c).ID();
    EXPECT_EQ(folders.Drafts().Count(), 1u);
    EXPECT_EQ(TLocalMessage(draft).GetMessageID(), ""); // given when it enters the Outbox
    EXPECT_EQ(TLocalMessage(draft).GetHeaders(), "");

    // Re-edited: everything comes back (the CC too), of the attachments those that still exist.
    TComposition again = LoadComposition(*folders.Drafts().FindMessage(draft));
    EXPECT_EQ(again.Server, c.Server);
    EXPECT_EQ(again.Identity, 4);
    EXPECT_EQ(again.CC, "bob@example.com");
    EXPECT_EQ(again.Subject, c.Subject);
    EXPECT_EQ(again.FollowUpTo, c.FollowUpTo);
    EXPECT_EQ(again.References, "<a@b>");
    EXPECT_EQ(again.Body, c.Body);
    EXPECT_EQ(again.Attachments, Strings{kept});

    // "Send later": the draft goes, the Outbox holds the message with its Message-ID and the
    // extra headers of the options.
    again.Subject = "Final subject";
    TLocalMessage& queued = QueueComposition(folders, again, draft);
    EXPECT_EQ(folders.Drafts().Count(), 0u);
    EXPECT_EQ(folders.Outbox().Count(), 1u);
    TOutgoingMessage out = queued.Outgoing();
    EXPECT_EQ(out.Subject, "Final subject");
    EXPECT_EQ(out.Headers, "X-Face: abc");
    EXPECT_TRUE(out.MessageID.starts_with("<") && out.MessageID.ends_with(">")) << out.MessageID;
    EXPECT_EQ(out.Attachments, Strings{kept});
    EXPECT_GT(queued.Date(), 0.0);

    // A queued message opened again keeps its Message-ID through the Outbox and Drafts: it may
    // be on the server already (a run stopped before it could move it), and the server must see
    // the same article, not a second one.
    const int32_t queuedID = queued.ID();
    TComposition reopened = LoadComposition(queued);
    EXPECT_EQ(reopened.MessageID, out.MessageID);
    reopened.Body = "Corrected";
    const int32_t back = SaveDraft(folders, reopened, queuedID).ID();
    EXPECT_EQ(folders.Outbox().Count(), 0u);
    EXPECT_EQ(TLocalMessage(back).GetMessageID(), out.MessageID);
    TLocalMessage& requeued =
        QueueComposition(folders, LoadComposition(*folders.Drafts().FindMessage(back)), back);
    EXPECT_EQ(requeued.GetMessageID(), out.MessageID);
    EXPECT_EQ(requeued.GetBody(), "Corrected");

    TOutgoingMessage cancel = CancelMessage("<gone@example.com>", "alt.test", "posted\r\nby mistake");
    EXPECT_TRUE(cancel.IsCancel);
    EXPECT_EQ(cancel.CancelTarget, "<gone@example.com>");
    EXPECT_EQ(cancel.Subject, "cancel <gone@example.com>");
    EXPECT_EQ(cancel.Body, "posted  by mistake");
}
