// Showing stored messages and blocking senders from the command line.

#include "app/MainThread.h"
#include "cli/DecodeLines.h"
#include "cli/NewsSession.h"
#include "cli/Verbs.h"
#include "content/DecodeReport.h"
#include "model/DecodeThread.h"
#include "model/MessageDocument.h"
#include "model/NewsMessage.h"
#include "organise/BlockedSenders.h"

#include <filesystem>
#include <iostream>

namespace tarnel::cli {

namespace {

// Only plain decimal digits, at most ten of them, are accepted, so stoll cannot overflow. Zero and
// values above INT32_MAX are refused too: "4294967295" passes the length check but fails the range
// check. Every refusal is a usage error.
int32_t ParseID(const std::string& w) {
    if (w.empty() || w.size() > 10 || w.find_first_not_of("0123456789") != std::string::npos)
        throw EUsage("'" + w + "' is not a message ID");
    long long v = std::stoll(w);
    if (v <= 0 || v > INT32_MAX) throw EUsage("'" + w + "' is not a message ID");
    return static_cast<int32_t>(v);
}

// Article text to standard output with Unix line ends (CR LF becomes LF); as it is otherwise for
// a pipe, with control characters shown escaped on a terminal. raw: the bytes exactly as stored.
void Emit(const std::string& text, bool raw = false) {
    std::string out;
    if (raw) {
        out = text;
    } else {
        out.reserve(text.size());
        // Only a CR that is directly followed by LF is dropped; a lone CR, or a CR at the very
        // end, is kept.
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    }
    // On a terminal, control characters are escaped while line breaks and tabs are kept; a pipe or
    // file gets the text unchanged.
    if (StdoutIsTerminal())
        std::cout << Printable(out, true);
    else
        std::cout << out;
    // Non-raw text that does not end in a newline gets one, so the next output starts on its own
    // line. Raw output is never changed.
    if (!raw && !out.empty() && out.back() != '\n') std::cout << "\n";
}

int RunShow(const TArgs& a) {
    a.ExpectPositional(1, 1);
    auto html = a.Option("--html");
    // Each mode counts as one, so choosing two or three of --raw, --headers and --html is a usage
    // error.
    if (a.Flag("--raw") + a.Flag("--headers") + (html ? 1 : 0) > 1)
        throw EUsage("--raw, --headers and --html exclude each other");
    // --html given with an empty value, so there is no file to write.
    if (html && html->empty()) throw EUsage("missing file name after --html");
    int32_t id = ParseID(a.Positional()[0]);
    // The session opens the store in its constructor, so it is created before the message is
    // loaded.
    TNewsSession session;
    TNewsMessage m = TNewsMessage::Load(id);
    if (!m) {
        std::cerr << "tarnel-cli show: no message " << id << "\n";
        return 1;
    }
    if (html) {
        if (!m.Downloaded()) {
            std::cerr << "tarnel-cli show: the article of message " << id << " is not downloaded\n";
            return 1;
        }
        SaveMessageAsHTML(m, *html);
        return 0;
    }
    if (a.Flag("--raw") || a.Flag("--headers")) {
        if (!m.Downloaded()) {
            std::cerr << "tarnel-cli show: the article of message " << id << " is not downloaded\n";
            return 1;
        }
        if (a.Flag("--raw"))
            Emit(m.GetRawMessage(), true);
        else
            Emit(m.GetHeaders());
        return 0;
    }
    // Default mode: the header summary, then a blank line and the body. The summary is printed
    // even when the article is not downloaded; that case then exits 1 with a hint on standard
    // error.
    std::string text;
    for (const std::string& line : m.GetHeaderSummary())
        text += line + "\n";
    Emit(text);
    if (!m.Downloaded()) {
        std::cerr << "tarnel-cli show: the article of message " << id
                  << " is not downloaded (mark it and run download)\n";
        return 1;
    }
    std::cout << "\n";
    Emit(m.GetBody());
    return 0;
}

int RunDecode(const TArgs& a) {
    if (a.Positional().empty()) throw EUsage("missing message ID");
    auto to = a.Option("--to");
    if (!to || to->empty()) throw EUsage("missing --to");
    // The target folder is checked before any message is loaded or decoded.
    if (!std::filesystem::is_directory(*to)) throw EUsage("no such folder: " + *to);
    std::vector<int32_t> ids;
    for (const std::string& w : a.Positional())
        ids.push_back(ParseID(w));
    TNewsSession session;
    std::vector<TNewsMessage> messages;
    // All IDs are loaded before decoding starts. The first unknown one ends the verb with 1, and
    // nothing is decoded.
    for (int32_t id : ids) {
        TNewsMessage m = TNewsMessage::Load(id);
        if (!m) {
            std::cerr << "tarnel-cli decode: no message " << id << "\n";
            return 1;
        }
        messages.push_back(m);
    }
    std::string folder = *to;
    // The worker gets the folder with a trailing slash, so "out" becomes "out/".
    if (folder.back() != '/') folder += '/';
    TDecodeThread worker(messages, folder);
    bool done = false;
    // The worker reports its end through OnDone. The main thread waits until that callback has set
    // done, and only then reads the result. The reference captures stay valid because worker and
    // done both outlive the wait.
    worker.OnDone = [&](TDecodeThread&) { done = true; };
    worker.Start();
    MainThread::WaitUntil([&] { return done; });
    const TBinaryDecodeResult& r = worker.Result();
    std::vector<std::string> labels;
    for (int32_t id : ids)
        labels.push_back("message " + std::to_string(id));
    // When any message lacks its article, each such message is named, followed by the summary
    // line. No file lines are printed, and the exit status is 1.
    if (worker.NotDownloaded()) {
        for (const TNewsMessage& m : messages)
            if (!m.Downloaded())
                std::cerr << "tarnel-cli decode: message " << m.ID()
                          << " is not downloaded, so nothing was decoded (mark it and run download)\n";
        std::cerr << "tarnel-cli decode: " << DecodeSummary(r, labels) << "\n";
        return 1;
    }
    bool intact = PrintFiles(r.Files);
    // Articles and IDs are paired by index. Bounding by both sizes keeps labels[i] in range if the
    // counts differ.
    for (size_t i = 0; i < r.Articles.size() && i < ids.size(); ++i)
        if (const std::string_view why = ArticleUseText(r.Articles[i]); !why.empty())
            std::cerr << "tarnel-cli decode: " << labels[i] << " " << why << "\n";
    // Success needs every printed file intact, the result's own AllIntact check, and no error text
    // from the worker. Anything else prints the summary and exits 1.
    if (intact && r.AllIntact() && worker.ErrorText().empty()) return 0;
    // The same line the window's status bar shows.
    std::cerr << "tarnel-cli decode: " << DecodeSummary(r, labels, worker.ErrorText()) << "\n";
    return 1;
}

// what selects the verb: 0 blocks, 1 unblocks, 2 lists. The list takes no arguments; the other two
// take exactly one sender.
int RunBlock(const TArgs& a, int what) {
    TNewsSession session;
    TBlockedSenders blocked;
    if (what == 2) {
        a.ExpectPositional(0, 0);
        for (const std::string& s : blocked.List())
            std::cout << Printable(s) << "\n";
        return 0;
    }
    a.ExpectPositional(1, 1);
    const std::string& sender = a.Positional()[0];
    if (sender.empty()) throw EUsage("the sender must not be empty");
    // Bytes below 0x20 and DEL are refused before the sender is stored or looked up.
    for (char c : sender)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw EUsage("the sender holds a control character");
    if (what == 0) {
        blocked.Add(sender);
        return 0;
    }
    // Unblocking a sender that is not blocked is reported and exits 1, instead of succeeding
    // silently.
    if (!blocked.IsBlocked(sender)) {
        std::cerr << "tarnel-cli unblock: " << Printable(sender) << " is not blocked\n";
        return 1;
    }
    blocked.Remove(sender);
    return 0;
}

int RunBlockVerb(const TArgs& a) {
    return RunBlock(a, 0);
}
int RunUnblockVerb(const TArgs& a) {
    return RunBlock(a, 1);
}
int RunBlockedVerb(const TArgs& a) {
    return RunBlock(a, 2);
}

} // namespace

TARNEL_CLI_VERB(
    "show",
    "show ID [--raw|--headers|--html FILE]   a stored message: sender, subject and body text; --html\n"
    "                                          writes it as the HTML page \"Save as HTML\" saves",
    "--raw --headers --html=", RunShow)
TARNEL_CLI_VERB("decode",
                "decode ID... --to DIR                   the binary parts of stored messages into a folder;\n"
                "                                          one line per file, as the codec verbs print",
                "--to=", RunDecode)
TARNEL_CLI_VERB("block",
                "block SENDER                            delete this sender's new messages as they arrive",
                "", RunBlockVerb)
TARNEL_CLI_VERB("unblock", "unblock SENDER                          stop blocking a sender", "",
                RunUnblockVerb)
TARNEL_CLI_VERB("blocked", "blocked                                 the blocked senders", "", RunBlockedVerb)

} // namespace tarnel::cli
