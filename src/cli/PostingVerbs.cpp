// Writing news from the command line: "post" queues a message in the Outbox, "outbox" lists what
// waits there, "send" sends it, "identity" keeps the sender profiles. The same core as the
// window's editor and its "Send Queued" action.

#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "cli/NewsSession.h"
#include "cli/Verbs.h"
#include "model/Compose.h"
#include "model/Folder.h"
#include "model/Identities.h"
#include "model/LocalMessage.h"
#include "model/Servers.h"
#include "nntp/SendQueued.h"
#include "store/DataModule.h"

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <limits.h>
#include <sys/stat.h>

namespace tarnel::cli {

namespace {

// The store is opened here before any folder, account or identity list is read. A failed check is
// only reported on standard error; the object is returned all the same, so the verb goes on.
// Callers keep the result in a local for the whole verb without using it directly.
std::unique_ptr<TDM> OpenStore() {
    auto dm = std::make_unique<TDM>(CreateHomeDir());
    if (dm->CheckError().Failed()) std::cerr << "tarnel-cli: " << dm->CheckError().UserText() << "\n";
    return dm;
}

// Text from arguments or from the store passes through EscapeControls before it reaches the
// terminal, so control characters in a name, subject or error text are shown escaped.
std::string Shown(std::string_view text) {
    return EscapeControls(text);
}

// realpath writes into a fixed PATH_MAX buffer. When it fails, for example because the file is
// gone, the path comes back unchanged, possibly still relative. On success the stored path no
// longer depends on the current directory.
std::string AbsolutePath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return path;
}

const char* kNoIdentity = "there is no identity to post from; add one first with\n"
                          "  tarnel-cli identity add NAME EMAIL [--display-name TEXT] [--default]";

// The positionals are exactly HOST and GROUPS, and --subject is required. Every check on arguments
// and attachment files runs before the store is opened, so a usage error leaves nothing behind.
int RunPost(const TArgs& a) {
    a.ExpectPositional(2, 2);
    const std::string host = a.Positional()[0], groups = a.Positional()[1];
    auto subject = a.Option("--subject");
    if (!subject) throw EUsage("--subject is needed");
    if (Trim(groups).empty()) throw EUsage("no newsgroup given");
    std::vector<std::string> attachments;
    // Each --attach must be an existing regular file that this process can read. The first one
    // that fails ends the verb with 1 before anything is queued.
    for (const std::string& f : a.Options("--attach")) {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(f.c_str(), R_OK) != 0) {
            std::cerr << "tarnel-cli post: cannot read the attachment " << Shown(f) << "\n";
            return 1;
        }
        attachments.push_back(AbsolutePath(f));
    }
    // The body is all of standard input up to end of file. An empty input gives an empty body,
    // which is not refused.
    std::string body((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    auto dm = OpenStore();
    TServers servers;
    TServer* server = servers.FindByHost(host);
    if (!server) {
        // A missing account gives exit code 1; a missing or unknown identity below gives 2.
        std::cerr << "tarnel-cli post: no account for " << Shown(host) << "\n";
        return 1;
    }
    TIdentities identities;
    TIdentity* identity = nullptr;
    if (auto from = a.Option("--from")) {
        identity = identities.IdentityByName(*from);
        if (!identity) {
            std::cerr << "tarnel-cli post: no identity named '" << Shown(*from) << "'\n"
                      << "tarnel-cli post: the identities: tarnel-cli identity list\n";
            return 2;
        }
    } else {
        // The account's identity, else the default one; never an address made up.
        identity = identities.Resolve(server->Identity());
    }
    if (!identity) {
        std::cerr << "tarnel-cli post: " << kNoIdentity << "\n";
        return 2;
    }
    TComposition c;
    c.Server = server->NNTP();
    // With --from, the chosen identity's ID is stored. Without it, the account's own identity
    // setting is stored as it stands, not the identity that Resolve found, so the queued message
    // keeps whatever the account names.
    c.Identity = a.Option("--from") ? identity->ID() : server->Identity();
    c.Newsgroups = groups;
    c.Subject = *subject;
    c.CC = a.Option("--cc").value_or("");
    c.FollowUpTo = a.Option("--followup-to").value_or("");
    c.References = a.Option("--references").value_or("");
    c.Body = body;
    c.Attachments = attachments;
    // The article must be buildable now, not only when it is sent: bad values are refused here.
    try {
        // The probe carries only subject, newsgroups and follow-up-to, with the identity's display
        // name and address as sender. It is discarded once built, and a build error becomes a
        // usage error instead of a failure at send time.
        TOutgoingMessage check;
        check.Subject = c.Subject;
        check.Newsgroups = c.Newsgroups;
        check.FollowUpTo = c.FollowUpTo;
        TArticleBuilder probe(check, TSender{identity->DisplayName(), identity->EMail(), ""}, {});
    } catch (const EArticleBuild& e) {
        throw EUsage(e.what());
    }
    TFolders folders;
    // QueueComposition puts the message in the Outbox. The printed local ID is the number that
    // "outbox" and "send" report for it.
    TLocalMessage& m = QueueComposition(folders, c);
    std::cout << "queued " << m.ID() << " " << Shown(m.GetMessageID()) << "\n";
    return 0;
}

int RunOutbox(const TArgs& a) {
    a.ExpectPositional(0, 0);
    auto dm = OpenStore();
    TFolder outbox(kOutboxFolder);
    for (size_t i = 0; i < outbox.Count(); ++i) {
        TLocalMessage& m = outbox.GetMessage(i);
        // Each line holds six tab-separated columns: local ID, server, newsgroups, subject, number
        // of attachments and Message-ID.
        std::cout << m.ID() << "\t" << Shown(m.GetServer()) << "\t" << Shown(m.Newsgroups()) << "\t"
                  << Shown(m.Subject()) << "\t" << m.GetAttachments().size() << "\t"
                  << Shown(m.GetMessageID()) << "\n";
    }
    return 0;
}

int RunSend(const TArgs& a) {
    a.ExpectPositional(0, 0);
    auto dm = OpenStore();
    {
        // The block ends this folder object before the send starts. An empty Outbox returns 0
        // without creating a TSendQueued.
        TFolder outbox(kOutboxFolder);
        if (outbox.Count() == 0) {
            std::cout << "the Outbox is empty\n";
            return 0;
        }
    }
    TSendQueued run;
    run.RunHere();
    // Pump runs before Results() is read, after the queued send has run in this thread.
    MainThread::Pump();
    int rc = 0;
    // Each result gives one line. A posted message reports its article count, for example 1 gives
    // "1 article" and 3 gives "3 articles". A message that failed stays in the Outbox and sets the
    // exit code to 1.
    for (const TSendResult& r : run.Results()) {
        if (r.Posted) {
            std::cout << "sent " << r.LocalID << " " << Shown(r.MessageID) << " to " << Shown(r.Host) << ", "
                      << r.Articles << (r.Articles == 1 ? " article" : " articles") << "\n";
        } else {
            std::cout << "kept " << r.LocalID << " in the Outbox: " << Shown(r.ErrorText) << "\n";
            rc = 1;
        }
        // The mail copy is judged on its own. A message that was posted but whose mail copy failed
        // still makes the exit code 1.
        if (!r.MailError.empty()) {
            std::cout << "mail copy of " << r.LocalID << " failed: " << Shown(r.MailError) << "\n";
            rc = 1;
        } else if (r.MailAttempted) {
            std::cout << "mail copy of " << r.LocalID << " sent\n";
        }
    }
    // The run's own error text is only shown when no message produced a result.
    if (run.Results().empty() && !run.ErrorText().empty()) {
        std::cerr << "tarnel-cli send: " << Shown(run.ErrorText()) << "\n";
        rc = 1;
    }
    return rc;
}

int RunIdentity(const TArgs& a) {
    // The action word is p[0], and each action checks its positional count including it: list
    // takes 1, delete and default take 2, add takes 3.
    const auto& p = a.Positional();
    if (p.empty()) throw EUsage("missing add, list, delete or default");
    const std::string& action = p[0];
    if (action == "list") {
        a.ExpectPositional(1, 1);
        auto dm = OpenStore();
        TIdentities identities;
        for (int i = 0; i < identities.Count(); ++i) {
            TIdentity& id = identities.Item(i);
            // The columns are name, address, display name, "default" or "-", and the signature.
            // The signature column shows the file name when it is read from a file, "text" when
            // the stored text is not blank, and "-" otherwise.
            std::cout << Shown(id.Name()) << "\t" << Shown(id.EMail()) << "\t" << Shown(id.DisplayName())
                      << "\t" << (id.DefaultID() ? "default" : "-") << "\t"
                      << (id.ReadFromFile() ? Shown(id.Filename())
                                            : std::string(Trim(id.Text()).empty() ? "-" : "text"))
                      << "\n";
        }
        return 0;
    }
    if (action == "delete" || action == "default") {
        a.ExpectPositional(2, 2);
        auto dm = OpenStore();
        TIdentities identities;
        TIdentity* id = identities.IdentityByName(p[1]);
        if (!id) {
            std::cerr << "tarnel-cli identity: no identity named '" << Shown(p[1]) << "'\n";
            return 1;
        }
        if (action == "default") {
            identities.MakeDefault(*id);
            return 0;
        }
        // The default identity cannot be deleted while others exist. When it is the only one it
        // can be deleted, which leaves the store with no identity.
        if (id->DefaultID() && identities.Count() > 1) {
            std::cerr
                << "tarnel-cli identity: '" << Shown(p[1])
                << "' is the default identity; make another the default first (identity default NAME)\n";
            return 1;
        }
        identities.RemoveIdentity(id);
        return 0;
    }
    if (action != "add") throw EUsage("unknown action '" + action + "'");
    a.ExpectPositional(3, 3);
    const std::string name = p[1], email = p[2];
    if (Trim(name).empty() || !IsPrintableText(name))
        throw EUsage("an identity needs a name of printable characters");
    // EMailAddressProblem returns the reason an address is refused; an empty string means the
    // address is accepted.
    if (std::string why = EMailAddressProblem(email); !why.empty()) throw EUsage("'" + email + "': " + why);
    std::string display = a.Option("--display-name").value_or("");
    if (display.find_first_of("\r\n") != std::string::npos) throw EUsage("a display name is one line");
    std::string signature;
    if (auto f = a.Option("--signature")) {
        // A signature file only has to be readable now; its absolute path is stored, not its text.
        if (::access(f->c_str(), R_OK) != 0) {
            std::cerr << "tarnel-cli identity: cannot read the signature file " << Shown(*f) << "\n";
            return 1;
        }
        signature = AbsolutePath(*f);
    }
    auto dm = OpenStore();
    TIdentities identities;
    if (identities.IdentityByName(name)) {
        std::cerr << "tarnel-cli identity: an identity named '" << Shown(name) << "' exists already\n";
        return 1;
    }
    // This is computed before AddIdentity, because the count grows once the identity is added.
    const bool first = identities.Count() == 0;
    TIdentity& id = identities.AddIdentity(name);
    id.SetEMail(email);
    id.SetDisplayName(display);
    if (!signature.empty()) {
        id.SetReadFromFile(true);
        id.SetFilename(signature);
    }
    // The first identity is the default one: a store always has a sender once it has any.
    if (first || a.Flag("--default")) identities.MakeDefault(id);
    return 0;
}

} // namespace

// Each registration gives the verb name, its usage text and its options. A trailing '=' marks
// options read with Option, which take a value; a bare name marks those read with Flag.
TARNEL_CLI_VERB("post",
                "post HOST GROUP --subject S [--from IDENTITY] [--attach FILE]... [--cc ADDRESSES]\n"
                "             [--followup-to GROUPS] [--references IDS] < body.txt\n"
                "                                            queue a message in the Outbox",
                "--subject= --from= --attach= --cc= --followup-to= --references=", RunPost)
TARNEL_CLI_VERB("outbox", "outbox                                    the messages waiting in the Outbox", "",
                RunOutbox)
TARNEL_CLI_VERB("send",
                "send                                      send the Outbox; one result line per message", "",
                RunSend)
TARNEL_CLI_VERB("identity",
                "identity add NAME EMAIL [--display-name TEXT] [--signature FILE] [--default]\n"
                "  identity list | identity delete NAME | identity default NAME   sender identities",
                "--display-name= --signature= --default", RunIdentity)

} // namespace tarnel::cli
