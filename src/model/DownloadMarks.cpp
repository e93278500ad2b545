/*
 * Saves and restores download marks as "GroupID ID" text lines. Loading looks each group up across
 * all servers and marks the ID in its message list. Saving writes every marked ID of every group,
 * plus each row of a running retrieval that is neither deleted nor downloaded.
 */
#include "model/DownloadMarks.h"

#include "app/FileUtils.h"
#include "app/Log.h"
#include "model/Groups.h"
#include "model/NewsMessage.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "store/DataModule.h"

#include <filesystem>
#include <sstream>

namespace tarnel {

namespace {
std::string MarksFile() {
    return DM().HomeDir() + "downloadmarks";
}

TNewsgroup* FindGroup(TServers& servers, int32_t groupID) {
    for (int s = 0; s < servers.Count(); ++s)
        if (TNewsgroup* g = servers.Item(s).Newsgroups().FindByID(groupID)) return g;
    return nullptr;
}
} // namespace

void LoadDownloadMarks(TServers& servers) {
    std::string path = MarksFile();
    if (!std::filesystem::exists(path)) return;
    std::istringstream in(ReadFileText(path));
    long long group = 0, id = 0;
    // Reading stops at the first pair that does not parse, and marks for a group no longer present
    // are dropped.
    while (in >> group >> id) {
        if (TNewsgroup* g = FindGroup(servers, static_cast<int32_t>(group)))
            g->Messages().MarkForDownloadID(static_cast<int32_t>(id));
    }
}

void SaveDownloadMarks(TServers& servers) {
    std::string text;
    for (int s = 0; s < servers.Count(); ++s) {
        TNewsgroups& groups = servers.Item(s).Newsgroups();
        for (int i = 0; i < groups.Count(); ++i) {
            TNewsgroup& g = groups.Item(i);
            auto add = [&](int32_t id) { text += std::to_string(g.ID()) + " " + std::to_string(id) + "\n"; };
            for (int32_t id : g.Messages().DownloadMarkIDs())
                add(id);
            // Rows still being fetched are written as marks, so the next load marks them again.
            if (const auto& fetching = g.Messages().RetrievingList()) {
                const TMessageStore& st = *fetching->Store;
                for (size_t r = 0; r < st.Size(); ++r)
                    if (!(st[r].Flags & (mfDeleted | mfDownloaded))) add(st[r].ID);
            }
        }
    }
    std::string path = MarksFile();
    // With no marks and no file, no file is created; an existing file is rewritten even when
    // empty, which clears old marks.
    if (text.empty() && !std::filesystem::exists(path)) return;
    WriteFileAtomic(path, text);
}

} // namespace tarnel
