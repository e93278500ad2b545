// tarnel-cli: the newsreader's core without windows, for scripts and batch use.

#include "Version.h"
#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Keyring.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "cli/ManPage.h"
#include "cli/Verbs.h"
#include "store/DataModule.h"

#include <iostream>

using namespace tarnel;

namespace {

void PrintUsage(std::ostream& out) {
    out << "usage: tarnel-cli [DEBUG] VERB [ARGUMENTS]\n"
           "       tarnel-cli --version\n"
           "       tarnel-cli --man   (the manual page, in roff)\n\nverbs:\n";
    for (auto& v : cli::TVerbRegistry::All())
        out << "  " << v.Usage << "\n";
    out << "\nexit status:\n"
           "  0  everything asked was done, and every file decoded is complete and intact\n"
           "  1  something failed: an input could not be read or decoded, or a file is incomplete\n"
           "     or corrupt (its line says why)\n"
           "  2  bad usage\n";
}

} // namespace

int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    // A verb whose usage text and options disagree is a fault of this program: nothing runs.
    if (auto problems = cli::TVerbRegistry::Problems(); !problems.empty()) {
        for (const std::string& p : problems)
            std::cerr << "tarnel-cli: the verb table is inconsistent: " << p << "\n";
        return 70;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && IsDebugArgument(args[0])) {
        SetDebugRun(true);
        args.erase(args.begin());
    }
    if (args.empty()) {
        PrintUsage(std::cerr);
        return 2;
    }
    if (args[0] == "--version") {
        std::cout << TARNEL_VERSION_TEXT << " (build " << TARNEL_BUILD_VERSION << ")\n";
        return 0;
    }
    if (args[0] == "--man") {
        cli::WriteManPage(std::cout);
        return 0;
    }
    if (args[0] == "--help" || args[0] == "help") {
        PrintUsage(std::cout);
        return 0;
    }
    const cli::TVerb* verb = cli::TVerbRegistry::Find(args[0]);
    if (!verb) {
        std::cerr << "tarnel-cli: unknown verb '" << EscapeControls(args[0]) << "'\n";
        PrintUsage(std::cerr);
        return 2;
    }
    args.erase(args.begin());
    // Said once, after the verb's own words (a notice may arise in the middle of a line of them).
    std::string keyringNotice;
    TKeyring::SetNoticeHandler([&keyringNotice](const std::string& text) { keyringNotice = text; });
    // A store made by an older version is upgraded when opened: one line says so, and the
    // same line ends when it is done.
    TDM::SetUpgradeProgress([](const std::string& what, int64_t done, int64_t total) {
        if (done == 0) std::cerr << "tarnel-cli: upgrading the store: " << what << " ..." << std::flush;
        if (done >= total) std::cerr << " done\n";
    });
    int rc = 1;
    try {
        if (IsDebug()) OpenLog();
        rc = verb->Run(cli::TArgs(args, *verb));
    } catch (const cli::EUsage& e) {
        // Messages may quote arguments or server text: never with their control characters.
        std::cerr << "tarnel-cli " << verb->Name << ": " << EscapeControls(e.what()) << "\nusage:\n  "
                  << verb->Usage << "\n";
        rc = 2;
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        std::cerr << "tarnel-cli " << verb->Name << ": " << EscapeControls(UserReason(e)) << "\n";
        rc = 1;
    }
    TKeyring::SetNoticeHandler(nullptr);
    if (!keyringNotice.empty()) std::cerr << "tarnel-cli: " << keyringNotice << "\n";
    CloseLog();
    return rc;
}
