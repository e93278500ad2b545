// Rendering messages for the reading pane: plain text and HTML articles of 64 KB, 100 KB and 5 MB,
// as text only and through the store as the window asks for them, capped at the render limit and
// whole. Prints the median time of each and the size of the document made.

#include "app/FileUtils.h"
#include "app/Settings.h"
#include "content/HTMLSanitiser.h"
#include "content/TextToHTML.h"
#include "model/MessageDocument.h"
#include "model/NewsMessage.h"
#include "store/DataModule.h"
#include "store/Table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace tarnel;
using Clock = std::chrono::steady_clock;

namespace {

// A discussion article: quoted lines, plain lines with the odd address, a signature.
std::string PlainText(size_t size, std::mt19937& rng) {
    // The list holds 19 entries, and the count is taken with sizeof, so each word is picked
    // uniformly by rng() modulo 19; the URL and the address give link making something to find.
    static const char* words[] = {"the",
                                  "kernel",
                                  "driver",
                                  "works",
                                  "fine",
                                  "since",
                                  "version",
                                  "update",
                                  "but",
                                  "printing",
                                  "under",
                                  "load",
                                  "fails",
                                  "again",
                                  "see",
                                  "http://www.example.com/docs/faq.html",
                                  "or",
                                  "mail",
                                  "help@example.org"};
    std::string text;
    // The loop stops only once the requested size is passed, so the text overshoots by up to one
    // line, and the signature adds more; that is why Report is given text.size() and not the
    // requested size.
    while (text.size() < size) {
        // About one line in four (rng() % 4 == 0) starts with "> ", making it a quoted line.
        std::string line = rng() % 4 == 0 ? "> " : "";
        // Words are added until the line reaches at least 60 bytes, so a line ends past 60; for
        // example, at 58 bytes, adding "printing " ends it at 67.
        while (line.size() < 60)
            line += std::string(words[rng() % (sizeof words / sizeof *words)]) + " ";
        text += line + "\r\n";
    }
    // "-- " on a line of its own starts the signature, which carries a link of its own.
    text += "-- \r\nA. Writer - http://writer.example.net/\r\n";
    return text;
}

// A mail-client HTML part: a styled document with paragraphs, tables, links and images.
std::string HtmlText(size_t size, std::mt19937& rng) {
    // This prefix opens html, body and div, and the suffix on the return line closes them; each
    // block added between is closed by itself, so the document stays well formed wherever the loop
    // stops.
    std::string html = "<html><head><meta charset=\"utf-8\"><style>p{margin:0}</style></head>"
                       "<body bgcolor=\"#ffffff\"><div style=\"font-family: Arial; font-size: 10pt\">";
    while (html.size() < size) {
        // Four kinds of block are chosen uniformly; as with PlainText, the result passes size by
        // up to one block plus the suffix.
        switch (rng() % 4) {
        case 0:
            html += "<p>Some <b>bold</b> and <i>italic</i> text with a <a "
                    "href=\"http://www.example.com/x?a=1&amp;b=2\">"
                    "link</a> and an address http://plain.example.org/ in it.</p>\r\n";
            break;
        case 1:
            html += "<table border=\"0\" cellpadding=\"2\"><tr><td bgcolor=\"#eeeeee\">cell one</td>"
                    "<td style=\"color: #333333\">cell two</td></tr></table>\r\n";
            break;
        case 2:
            html += "<blockquote style=\"border-left: 2px solid #cccccc; padding-left: 5px\">"
                    "quoted text &gt; from an earlier message&nbsp;here<br>and more</blockquote>\r\n";
            break;
        default:
            html += "<p><img src=\"http://tracker.example.com/pixel.gif\" width=\"1\" height=\"1\" alt=\"\">"
                    "<font face=\"Verdana\" color=\"navy\">font text</font></p>\r\n";
        }
    }
    return html + "</div></body></html>";
}

// runs must be at least 1, since the median indexes the vector of timings.
double MedianMs(int runs, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto a = Clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(ms.begin(), ms.end());
    // After sorting, index size/2 is the middle for odd counts; for example, 21 runs give index
    // 10, the 11th time. All calls here pass odd counts.
    return ms[ms.size() / 2];
}

void Report(const char* what, size_t input, int runs, const std::function<size_t()>& render) {
    size_t out = 0;
    // out is overwritten on each run, so the printed output size is the last run's, shown beside
    // the median time.
    double ms = MedianMs(runs, [&] { out = render(); });
    std::printf("%-52s %8.1f KB in  %8.1f KB out  %8.2f ms\n", what, input / 1024.0, out / 1024.0, ms);
}

size_t Render(const std::string& body, bool isHTML, size_t limit) {
    // A fresh converter is built on each call, so each timed run includes its set-up and no state
    // carries from one run to the next.
    TTextToHTML html;
    html.BodyIsHTML = isHTML;
    html.RenderLimit = limit;
    html.SetHeaderLines({"From: A. Writer <writer@example.com>", "Subject: A long message",
                         "Newsgroups: comp.os.linux.misc"});
    html.SetBody(body);
    // Only the length of the produced HTML is returned, which fills the "KB out" column.
    return html.GetHTML().size();
}

// A stored article: plain text, or an HTML part beside a short plain one as mail clients send it.
TNewsMessage Store(const std::string& body, bool isHTML) {
    // The last header has no trailing CRLF because the Content-Type line is appended below; the
    // Body column then adds the blank line.
    std::string headers = "From: A. Writer <writer@example.com>\r\nSubject: A long message\r\n"
                          "Newsgroups: comp.os.linux.misc\r\nMIME-Version: 1.0\r\n";
    std::string text;
    if (isHTML) {
        // For HTML, a short text/plain part comes first and the body goes in the text/html part;
        // the closing delimiter ends with "--".
        headers += "Content-Type: multipart/alternative; boundary=\"=_part_0001\"";
        text = "--=_part_0001\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the HTML part.\r\n"
               "--=_part_0001\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
               body + "\r\n--=_part_0001--\r\n";
    } else {
        headers += "Content-Type: text/plain; charset=utf-8";
        text = body;
    }
    // The row is written straight into the table with Downloaded set, and Body holds headers, a
    // blank line and the text, so the message loads with its whole article.
    int64_t id = TTable::Insert("newsmessages", {{"GroupID", int64_t(1)},
                                                 {"Subject", std::string("A long message")},
                                                 {"From", std::string("A. Writer <writer@example.com>")},
                                                 {"MessageID", std::string("<bench@example.com>")},
                                                 {"Date", std::string("Mon, 1 Jan 2024 10:00:00 +0000")},
                                                 {"Downloaded", true},
                                                 {"Read", false},
                                                 {"SavedRaw", false},
                                                 {"Headers", headers},
                                                 {"Body", headers + "\r\n\r\n" + text}});
    return TNewsMessage::Load(static_cast<int32_t>(id));
}

} // namespace

int main() {
    TTempDir dir;
    // TARNEL_HOME is set to the temporary home before CreateHomeDir and ResetSettings run, so
    // these calls and the data module find it.
    std::string home = dir.Path() + "home/";
    setenv("TARNEL_HOME", home.c_str(), 1);
    CreateHomeDir();
    ResetSettings();
    TDM dm(home);
    // The fixed seed makes every run produce the same articles; all generators share rng, so the
    // order of the calls below fixes each text.
    std::mt19937 rng(11);

    // All inputs are generated once, before any timing.
    std::string text64 = PlainText(64 * 1024, rng), text100 = PlainText(100 * 1024, rng),
                text5m = PlainText(5 * 1024 * 1024, rng);
    std::string html100 = HtmlText(100 * 1024, rng), html5m = HtmlText(5 * 1024 * 1024, rng);

    std::printf("Rendering for the reading pane (render limit %zu KB, median of the runs)\n",
                kRenderLimit / 1024);
    Report("plain 64 KB (links made in the body)", text64.size(), 21,
           [&] { return Render(text64, false, kRenderLimit); });
    Report("plain 100 KB (over the link limit: links in signature)", text100.size(), 21,
           [&] { return Render(text100, false, kRenderLimit); });
    Report("HTML 100 KB, sanitised and linked", html100.size(), 21,
           [&] { return Render(html100, true, kRenderLimit); });
    // The 5 MB cases use fewer runs because each run takes longer.
    Report("plain 5 MB, capped", text5m.size(), 11, [&] { return Render(text5m, false, kRenderLimit); });
    Report("HTML 5 MB, capped", html5m.size(), 11, [&] { return Render(html5m, true, kRenderLimit); });
    // A limit of 0 is passed for the rows labelled "whole text".
    Report("plain 5 MB, whole text", text5m.size(), 5, [&] { return Render(text5m, false, 0); });
    Report("HTML 5 MB, whole text", html5m.size(), 5, [&] { return Render(html5m, true, 0); });

    std::printf("\nThrough the store, as the window renders a selected message (decode + render)\n");
    // The three messages are stored and loaded once; each timed run renders from the loaded
    // message, so decoding is timed with rendering.
    TNewsMessage plain = Store(text100, false), html = Store(html100, true), big = Store(text5m, false);
    Report("stored plain 100 KB article", text100.size(), 21,
           [&] { return RenderNewsMessage(plain, false).HTML.size(); });
    Report("stored HTML 100 KB article", html100.size(), 21,
           [&] { return RenderNewsMessage(html, false).HTML.size(); });
    Report("stored plain 5 MB article, capped", text5m.size(), 5,
           [&] { return RenderNewsMessage(big, false).HTML.size(); });

    std::printf("\nSanitiser alone\n");
    // The sanitiser's result is discarded; the bool is true for the row labelled "with links" and
    // false for the one without.
    double ms = MedianMs(5, [&] { SanitiseHTML(html5m, true); });
    // Throughput is megabytes divided by the median in seconds; for example, 5 MB in 250 ms gives
    // 20 MB/s.
    std::printf("%-52s %8.1f MB/s\n", "HTML 5 MB with links",
                html5m.size() / (1024.0 * 1024.0) / (ms / 1000.0));
    ms = MedianMs(5, [&] { SanitiseHTML(html5m, false); });
    std::printf("%-52s %8.1f MB/s\n", "HTML 5 MB without links",
                html5m.size() / (1024.0 * 1024.0) / (ms / 1000.0));
    return 0;
}
