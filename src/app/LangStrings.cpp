/*
 * Builds a per-section cache of message texts: the first lookup in a section reads every key of
 * that section's default table through LangString, so lang.ini overrides a default and a missing
 * entry keeps it. Sections and keys are stored upper-cased, so lookups ignore case. MainString and
 * ClassString choose the default table, and a key absent from that table raises EAssertionFailed
 * even when lang.ini has it. ReloadLangStrings empties the cache so the next lookup reads again.
 */
#include "app/LangStrings.h"

#include "app/Exceptions.h"
#include "app/LangFile.h"
#include "app/TextUtils.h"

#include <map>
#include <mutex>

namespace tarnel {

namespace {

// Defaults of section "Main"; the %%NAME%% markers stay in the text as written, since nothing in
// this file replaces them.
const TLangDefaults kMain = {
    {"ExitPrompt", "Exit Tarnel - Are you sure ?"},
    {"TrashPrompt", "Permanently delete these messages - Are you sure ?"},
    {"CreateFolderMsg", "Create a new local folder"},
    {"CreateFolderPrompt", "Enter the new folders name"},
    {"LocalFoldersHeader", "Local Folders"},
    {"ServersHeader", "Servers"},
    {"MyThreadsHeader", "My Threads"},
    {"FoundHeader", "Found Messages"},
    {"MovingMessage", "Moving messages..."},
    {"CopyingMessage", "Copying threads..."},
    {"DeletingMessage", "Deleting messages..."},
    {"LoadingGroupMessage", "Loading group..."},
    {"LoadingThreadsMessage", "Loading threads..."},
    {"RenameMessage1", "Rename Server"},
    {"RenameMessage2", "Enter the new name for the server"},
    {"RenameGroup1", "Rename newsgroup"},
    {"RenameGroup2", "Enter the new name for the newsgroup"},
    {"GetHeaders1", "Get Headers for %%GROUPNAME%%"},
    {"GetHeaders2", "Download new headers for the group %%GROUPNAME%%"},
    {"CreateAccount1", "Create a new account"},
    {"CreateAccount2", "Enter the news server name"},
    {"DownloadMessage1", "Download messages for %%GROUPNAME%%"},
    {"DownloadMessage2", "Download marked messages for group %%GROUPNAME%%"},
    {"BinaryPartMessage", "<This is part of a binary message - message body will not be displayed>"},
    {"NotDownloadedMessage", "<Message has not been downloaded>"},
    {"TruncatedMessage", "Only the first %%SHOWN%% of the %%TOTAL%% of this message are shown."},
    {"ShowWholeText", "Show the whole message"},
    {"RenameView1", "Rename view"},
    {"RenameView2", "Enter the new name for the view"},
    {"SubjectHeader", "Subject: %%SUBJECT%%"},
    {"NewsgroupsHeader", "Newsgroups: %%NEWSGROUPS%%"},
    {"SendingQueuedMessage", "Sending queued messages..."},
    {"FinishedSendingMessage", "Finished sending queued messages"},
    {"SendingFailedMessage", "Sending failed; the messages not sent stay in the Outbox"},
    {"QueueDownload1", "Download messages for %%GROUPNAME%%"},
    {"QueueDownload2", "Download marked messages for group %%GROUPNAME%%"},
    {"CancelMessage1", "Cancel message"},
    {"CancelMessage2", "Please enter a single line explanation why the message is being cancelled"},
    {"CancelErrorMessage", "You did not enter a cancellation reason, the message will not be cancelled"},
    {"IncompleteBinaryMessage", "Binary attachment is incomplete - cannot decode"},
    {"DeleteServerMessage", "Delete this server - are you sure ?"},
    {"NewHeadersMessage", "%%MESSAGECOUNT%% new headers for %%GROUPNAME%%"},
    {"UnsubscribeConfirmMessage", "Unsubscribe from this group - are you sure ?"},
    {"ResetConfirmMessage", "Reset the message header count for this newsgroup - are you sure ?"},
    {"GoogleSelectedMessage", "Google for %%PHRASE%%"},
    {"SetDefaultMessage", "Tarnel is not currently the default newsreader.  Shall I make it the default ?"},
    {"CleaningUpMessage", "Cleaning up - please wait..."},
    {"SelectBinaryTarget", "Select the folder to save the files to"},
};

const TLangDefaults kServerClass = {
    {"ServerConnectError", "Unable to connect to the server - check your settings and try again"},
    {"ServerPostError", "Could not post message to the server"},
    {"ServerPostingResponseError", "Did not get a posting response from the server"},
    {"ServerGetGroupsError", "Could not get a list of newsgroups from the server."},
    {"ServerGroupsRetrieveError", "An error occured while retrieving the list of newsgroups from the server"},
};

// DownloadedMessage1 appears here and in NewsMessageClass with different texts; each section has
// its own cached map, so they never clash.
const TLangDefaults kGroupsClass = {
    {"FilteringMessage", "Filtering messages..."},
    {"SyncMessage", "Synchronising My Threads..."},
    {"GettingHeadersMessage", "Getting headers for %%GROUPNAME%%"},
    {"DownloadedMessage1", "Downloaded %%CURRENTCOUNT%% of %%MAXCOUNT%%"},
    {"GroupConnectError", "Unable to connect to the server - check your settings and try again"},
    {"GroupChangeGroupError", "The requested newsgroup does not exist on this server"},
};

const TLangDefaults kNewsMessagesClass = {
    {"DownloadingMessage", "Downloading marked messages for %%GROUPNAME%%"},
    {"DownloadingMessage1", "Downloading %%CURRENTCOUNT%% of %%MAXCOUNT%%"},
    {"NewsMessagesConnectError", "Unable to connect to the server - check your settings and try again"},
    {"NewsMessagesGroupError", "The newsgroup does not exist on this server"},
    {"NewsMessagesDownloadError", "Unable to download this message"},
};

const TLangDefaults kNewsMessageClass = {
    {"DownloadedMessage1", "Downloaded %%LINES%% lines"},
    {"NewsMessageRetrieveError", "Unable to retrieve the article"},
    {"SubjectHeader", "Subject: %%SUBJECT%%"},
    {"FromHeader", "From: %%FROM%%"},
};

// The empty table for an unknown section: its cached map has no keys, so every lookup there
// throws.
const TLangDefaults kNone;

std::mutex g_lock;
// Guarded by g_lock; a section's entry stays until ReloadLangStrings clears the map.
std::map<std::string, std::map<std::string, std::string>> g_loaded; // section (upper) → key (upper) → text

// Returns a reference into g_loaded that MainString and ClassString copy at once;
// ReloadLangStrings clears the map, so a held reference would not outlive it.
const std::string& Lookup(std::string_view section, const TLangDefaults& defaults, std::string_view key) {
    std::lock_guard lock(g_lock);
    std::string s = UpperCase(section);
    auto it = g_loaded.find(s);
    if (it == g_loaded.end()) {
        std::map<std::string, std::string> texts;
        // LangString is asked with the section and key as given, while the cache stores them
        // upper-cased. If a table held a key twice, the later entry would win. Example:
        // MainString("exitprompt") builds "MAIN" from kMain and finds "EXITPROMPT".
        for (auto& [k, def] : defaults) texts[UpperCase(k)] = LangString(section, k, def);
        it = g_loaded.emplace(s, std::move(texts)).first;
    }
    // Example: ClassString("Unknown", "X") gets kNone, caches an empty map under "UNKNOWN" and
    // throws.
    auto t = it->second.find(UpperCase(key));
    if (t == it->second.end())
        throw EAssertionFailed("No message string " + std::string(key) + " in section " + std::string(section));
    return t->second;
}

} // namespace

const TLangDefaults& MainStringDefaults() { return kMain; }

// Anything not matched gets kNone.
const TLangDefaults& ClassStringDefaults(std::string_view section) {
    if (SameText(section, "ServerClass")) return kServerClass;
    if (SameText(section, "GroupsClass")) return kGroupsClass;
    if (SameText(section, "NewsMessagesClass")) return kNewsMessagesClass;
    if (SameText(section, "NewsMessageClass")) return kNewsMessageClass;
    return kNone;
}

std::string MainString(std::string_view key) { return Lookup("Main", kMain, key); }

std::string ClassString(std::string_view section, std::string_view key) {
    return Lookup(section, ClassStringDefaults(section), key);
}

// Only the texts are dropped; the lang.ini document itself stays open until FreeLangFile, so
// changes to the file are read only after both have run.
void ReloadLangStrings() {
    std::lock_guard lock(g_lock);
    g_loaded.clear();
}

} // namespace tarnel
