// The reading pane against articles made to stall it, in an offscreen main window of 1280 x 800:
// one line of 5 MB (with and without blanks, as text and inside an HTML part), 10 000 nested
// elements, 5 MB in one table cell, and 5 MB of ordinary text and HTML. For each: the time from the selection
// to the document shown, and the longest stall of the window's main thread while it is shown, while the pane
// is scrolled to the end, and the same after "Show the whole message".

#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "content/OwnLinks.h"
#include "content/TextToHTML.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Table.h"
#include "ui/FolderPanel.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"

#include "WindowBench.h"
#include "WindowStalls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace tarnel;

namespace {

constexpr size_t kBig = 5 * 1024 * 1024;

std::string Words(size_t bytes, const char* separator) {
    static const char* words[] = {"the", "reader", "window", "shows", "threads", "and", "messages", "quoted"};
    std::string text;
    text.reserve(bytes + 16);
    for (size_t w = 0; text.size() < bytes; ++w) {
        text += words[(w * 7) % 8];
        text += separator;
    }
    return text;
}

std::string Lines(size_t bytes) {
    std::string text;
    text.reserve(bytes + 128);
    while (text.size() < bytes)
        text += Words(60, " ") + "\r\n";
    return text;
}

std::string NoBlanks(size_t bytes) {
    std::string text;
    text.reserve(bytes);
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < bytes; ++i)
        text += kChars[(i * 37) % 64];
    return text;
}

std::string Nested(const char* open, const char* close, int depth) {
    std::string html = "<html><body>";
    for (int i = 0; i < depth; ++i)
        html += open;
    html += "deep text";
    for (int i = 0; i < depth; ++i)
        html += close;
    return html + "</body></html>";
}

std::string HtmlPages(size_t bytes) {
    std::string html = "<html><body>";
    while (html.size() < bytes)
        html +=
            "<p>Some <b>bold</b> and <i>italic</i> text with a <a href=\"http://www.example.com/x\">link</a>"
            "</p>\r\n<table border=\"1\"><tr><td>cell one</td><td>cell two</td></tr></table>\r\n"
            "<blockquote>quoted text from an earlier message<br>and more</blockquote>\r\n";
    return html + "</body></html>";
}

std::string PlainArticle(const std::string& subject, const std::string& body) {
    return "From: Writer <w@example.org>\r\nSubject: " + subject +
           "\r\nNewsgroups: alt.test\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

std::string HtmlArticle(const std::string& subject, const std::string& html) {
    return "From: Writer <w@example.org>\r\nSubject: " + subject +
           "\r\nNewsgroups: alt.test\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; "
           "boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nplain\r\n--b1\r\nContent-Type: "
           "text/html; charset=utf-8\r\n\r\n" +
           html + "\r\n--b1--\r\n";
}

int32_t Store(int32_t groupID, int number, const std::string& subject, const std::string& article) {
    return bench::StoreArticle(groupID, {.Number = number,
                                         .MessageID = "<a" + std::to_string(number) + "@x>",
                                         .Subject = subject,
                                         .Date = "Sat, 12 Dec 2026 10:00:00 +0000",
                                         .Lines = 1,
                                         .Headers = article.substr(0, article.find("\r\n\r\n")),
                                         .Text = article});
}

// Runs the event loop for a while.
bench::TStalls Idle(int ms) {
    QElapsedTimer clock;
    clock.start();
    return bench::WatchMainThread([&] { return clock.elapsed() >= ms; });
}

struct TPhase {
    double ShownMs = 0;
    double Shown = 0, Reading = 0, Scrolled = 0; // the longest stall of each step
    double Longest() const { return std::max({Shown, Reading, Scrolled}); }
};

// From an action on the pane to its document shown, then a second of reading, then the pane
// scrolled to its end and half a second more: the longest stall of all.
TPhase Watch(ui::TMain& window, const std::function<void()>& act) {
    TPhase phase;
    QElapsedTimer clock;
    clock.start();
    bool started = false;
    bench::TStalls shown = bench::WatchMainThread([&] {
        if (!started) {
            started = true;
            act();
        }
        return !window.Reading().Rendering();
    });
    phase.ShownMs = static_cast<double>(clock.elapsed());
    phase.Shown = shown.Longest;
    phase.Reading = Idle(1000).Longest;
    bool scrolled = false;
    bench::TStalls end = bench::WatchMainThread([&] {
        if (!scrolled) {
            scrolled = true;
            QScrollBar* bar = window.Reading().Pane()->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
        return true;
    });
    phase.Scrolled = std::max(end.Longest, Idle(500).Longest);
    return phase;
}

} // namespace

int main(int argc, char** argv) {
    bench::TWindowBench home(argc, argv);
    int32_t groupID = 0;
    {
        TServers servers;
        groupID = servers.Add("news.example.org").Newsgroups().Subscribe("alt.test").ID();
    }
    struct TCase {
        const char* Name;
        std::string Article;
        int32_t ID = 0;
    };
    std::vector<TCase> cases;
    cases.push_back({"plain, one 5 MB line of words", PlainArticle("line", Words(kBig, " "))});
    cases.push_back({"plain, one 5 MB line without blanks", PlainArticle("blanks", NoBlanks(kBig))});
    cases.push_back(
        {"HTML, one 5 MB line of words", HtmlArticle("html line", "<p>" + Words(kBig, " ") + "</p>")});
    cases.push_back({"HTML, 10 000 nested blockquotes",
                     HtmlArticle("quotes", Nested("<blockquote>x", "</blockquote>", 10000))});
    cases.push_back({"HTML, 10 000 nested tables",
                     HtmlArticle("tables", Nested("<table><tr><td>x", "</td></tr></table>", 10000))});
    cases.push_back(
        {"HTML, 10 000 nested inline elements", HtmlArticle("inline", Nested("<b><i>x ", "</i></b>", 5000))});
    cases.push_back({"HTML, 5 MB in one table cell",
                     HtmlArticle("cell", "<table><tr><td>" + HtmlPages(kBig) + "</td></tr></table>")});
    cases.push_back({"plain, 5 MB of 60-byte lines", PlainArticle("lines", Lines(kBig))});
    cases.push_back({"HTML, 5 MB of paragraphs and tables", HtmlArticle("pages", HtmlPages(kBig))});
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i].ID = Store(groupID, static_cast<int>(i + 1), cases[i].Name, cases[i].Article);
    TQuery("PRAGMA wal_checkpoint(TRUNCATE)").ExecSQL();

    ui::TMain window;
    bench::ShowWindow(window);
    TNewsgroup* group = window.Servers().Item(0).Newsgroups().Find("alt.test");
    window.FolderPanel().SelectGroup(group);
    // The window's first tick offers to build the index in the pane: that comes before the articles.
    Idle(1500);

    std::printf("Stalls in ms: while the document comes, in the second after, scrolled to the end\n");
    std::printf("%-40s %8s %18s %8s %18s\n", "article", "shown ms", "stalls", "whole ms", "stalls");
    double worst = 0;
    // An argument picks one article by its number (from 1), for a closer look.
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    for (const TCase& c : cases) {
        if (only && &c != &cases[static_cast<size_t>(only - 1)]) continue;
        const TNewsMessage m = group->Messages().FindByID(c.ID);
        const TPhase first = Watch(window, [&] { window.List().SelectMessage(m); });
        worst = std::max(worst, first.Longest());
        std::printf("%-40s %8.0f %6.0f %5.0f %5.0f", c.Name, first.ShownMs, first.Shown, first.Reading,
                    first.Scrolled);
        if (window.Reading().Pane()->Html().contains(QString::fromLatin1(kWholeTextAction))) {
            const TPhase whole = Watch(window, [&] {
                window.Reading().LinkClicked(QUrl(
                    QString::fromStdString(OwnLink(kWholeTextAction, window.Reading().Pane()->Token()))));
            });
            worst = std::max(worst, whole.Longest());
            std::printf(" %8.0f %6.0f %5.0f %5.0f", whole.ShownMs, whole.Shown, whole.Reading,
                        whole.Scrolled);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("longest stall of the window over all articles: %.1f ms (goal: under 100 ms)\n", worst);
    window.close();
    return 0;
}
