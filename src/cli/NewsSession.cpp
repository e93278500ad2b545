/*
 * Implements the session that the reading verbs share. Constructing it opens the store in the home
 * folder and a TSession that sends its events back to this object; destroying it saves the
 * download marks. Run drives the online queue on the main thread, ticking it and pumping
 * main-thread work until it is idle, while SIGINT sets a flag that stops online work once. The
 * event overrides draw a one-line progress on a terminal, record completed jobs and collect error
 * texts. The progress line is cleared before errors and at the end, so later output starts on a
 * clean line.
 */
#include "cli/NewsSession.h"

#include "app/Folders.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "model/Groups.h"
#include "model/Servers.h"
#include "nntp/ConnectionPool.h"
#include "nntp/OnlineQueue.h"
#include "session/Session.h"
#include "store/DataModule.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace tarnel::cli {

namespace {
// Written only by the SIGINT handler and reset by Run. The volatile sig_atomic_t type lets the
// handler write it and the loop see the change.
volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) {
    g_interrupted = 1;
}

// Seconds on the steady clock. Only differences are used: the elapsed time behind the progress
// rate.
double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

std::string Printable(std::string_view text, bool keepLineBreaks) {
    if (!keepLineBreaks) return EscapeControls(text);
    // Line breaks and tabs stand; everything between them is escaped as usual.
    std::string out;
    size_t start = 0;
    // The loop cuts the text at each LF and TAB, escapes the pieces and keeps the separators. For
    // example, "a\r\nb\tc" gives "a", "b" and "c" and prints as "a\nb\tc". The <= allows one last
    // pass with start equal to the size, which finds an empty piece and stops.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\n\t", start);
        std::string_view piece =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A CR just before an LF is dropped, so CR LF line ends print as plain line breaks instead
        // of an escaped CR.
        if (end != std::string_view::npos && text[end] == '\n' && !piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        out += EscapeControls(piece);
        if (end == std::string_view::npos) break;
        out += text[end];
        start = end + 1;
    }
    return out;
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

TNewsSession::TNewsSession() {
    // Article conversations stay open between the jobs of one run.
    TConnectionPool::KeepSeconds = 60;
    Store_ = std::make_unique<TDM>(CreateHomeDir());
    if (Store_->CheckError().Failed()) std::cerr << "tarnel-cli: " << Store_->CheckError().UserText() << "\n";
    // This object is the session's event sink; ProgressMessage, QueueItemComplete and AddError
    // below receive its events.
    Session_ = std::make_unique<TSession>(this);
    Terminal_ = isatty(STDERR_FILENO) == 1;
}

TNewsSession::~TNewsSession() {
    // Saving may throw. The failure is caught and reported, so the destructor never throws. The
    // session is then destroyed before the store it uses.
    try {
        Session_->SaveDownloadMarks();
    } catch (const std::exception& e) {
        std::cerr << "tarnel-cli: the download marks could not be saved: " << UserReason(e) << "\n";
    }
    Session_.reset();
}

TServers& TNewsSession::Servers() {
    return Session_->Servers();
}
TOnlineQueue& TNewsSession::Queue() {
    return Session_->Queue();
}
TMyThreads& TNewsSession::MyThreads() {
    return Session_->MyThreads();
}
TFoundMessages& TNewsSession::Found() {
    return Session_->Found();
}

TServer& TNewsSession::Account(const std::string& host) {
    TServer* s = Servers().FindByHost(host);
    if (!s) throw Exception("no account for " + host);
    return *s;
}

TNewsgroup& TNewsSession::Group(const std::string& host, const std::string& group) {
    TNewsgroup* g = Account(host).Newsgroups().Find(group);
    if (!g) throw Exception(group + " is not subscribed on " + host);
    return *g;
}

// With two or more words, only the first two count, and they name one subscribed group (Group
// raises otherwise). With one word, that host's groups are returned, and the check after the loop
// raises when no account has that host. With none, every group of every account is returned.
std::vector<TNewsgroup*> TNewsSession::Groups(const std::vector<std::string>& args) {
    std::vector<TNewsgroup*> r;
    if (args.size() >= 2) {
        r.push_back(&Group(args[0], args[1]));
        return r;
    }
    for (int s = 0; s < Servers().Count(); ++s) {
        TServer& server = Servers().Item(s);
        if (!args.empty() && server.NNTP() != args[0]) continue;
        for (int i = 0; i < server.Newsgroups().Count(); ++i)
            r.push_back(&server.Newsgroups().Item(i));
    }
    if (!args.empty() && !Servers().FindByHost(args[0])) throw Exception("no account for " + args[0]);
    return r;
}

bool TNewsSession::Run() {
    // The flag is reset for each run. The handler is installed only for the run, and the previous
    // one is put back at the end.
    g_interrupted = 0;
    auto old = std::signal(SIGINT, OnInterrupt);
    StartedAt_ = Seconds();
    bool stopped = false;
    while (!Queue().Idle()) {
        // The first Ctrl+C asks the queue to stop online work. The loop then keeps waiting until
        // the queue is idle, so running jobs finish stopping. Later interrupts change nothing.
        if (g_interrupted && !stopped) {
            stopped = true;
            ClearProgress();
            std::cerr << "tarnel-cli: stopping...\n";
            Queue().StopOnline();
            continue;
        }
        Queue().Tick();
        MainThread::PumpWait(100);
    }
    // One last pump after the queue is idle delivers events posted as the last job ended.
    MainThread::Pump();
    ClearProgress();
    std::signal(SIGINT, old);
    return !stopped;
}

void TNewsSession::ClearProgress() {
    if (!ProgressShown_) return;
    // "\r\033[K" returns to the start of the line and erases it.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    ProgressShown_ = false;
}

void TNewsSession::ProgressMessage(const TProgressMessage& m) {
    // Nothing is drawn when standard error is not a terminal or the message has no main text.
    if (!Terminal_ || m.MainText.empty()) return;
    double elapsed = Seconds() - StartedAt_;
    const char* what = m.ProgressKind == TJobKind::Headers ? "headers" : "articles";
    // The rate is items so far divided by seconds since Run began. For example, 1500 of 6000 after
    // 30 s prints "headers: 1500 of 6000, 50 a second". Every kind other than Headers is labelled
    // articles.
    double rate = elapsed > 0 ? static_cast<double>(m.Current) / elapsed : 0;
    std::fprintf(stderr, "\r\033[K%s: %lld of %lld, %.0f a second", what, static_cast<long long>(m.Current),
                 static_cast<long long>(m.Total), rate);
    std::fflush(stderr);
    ProgressShown_ = true;
}

void TNewsSession::QueueItemComplete(const TQueueItemComplete& m) {
    Completed.push_back(m);
}

void TNewsSession::AddError(const TOutcome& failure) {
    ClearProgress();
    // The detail goes only to the log; the shorter user text is what Errors returns.
    WriteLog(failure.Detail());
    Errors_.push_back(failure.UserText());
}

} // namespace tarnel::cli
