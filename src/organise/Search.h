#pragma once

#include "model/BaseClasses.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnel {

class TServers;

// The Found Messages list: the rows of FoundMessages (a message row ID each, with its group),
// loaded as copies of their messages and threaded by references. Survives restarts; each Load
// reads the rows added since the last one.
class TFoundMessages : public TBaseNewsMessages {
  public:
    void Clear() override;
    void Load() override;
    // The found copy's flag only.
    void MarkForDownload(const TNewsMessage& m) override;
    void UnmarkForDownload(const TNewsMessage& m) override;

    // A row for the message unless it is already found (false then); the list shows it after
    // the next Load.
    bool Add(int32_t groupID, int32_t messageID);
    // Rows (without group) for the messages and all their replies that are not yet found.
    void AddThread(const std::vector<TNewsMessage>& messages);
    // The message's row goes, and its copy leaves the list.
    void Remove(int32_t messageID);
    // The messages and all their replies leave the results.
    void RemoveThread(const std::vector<TNewsMessage>& messages);
    // Every row goes.
    void Empty();

    // The found copy of a message row ID, or an empty handle.
    TNewsMessage Find(int32_t messageID) const;
    TNewsMessage Contains(const TNewsMessage& m) const { return Find(m.ID()); }
    // The group the message was found in (-1 when none is stored with it).
    int32_t GroupOf(int32_t messageID) const;
    // The account of that group, -1 when the message is not loaded here.
    int32_t ServerOf(int32_t messageID) const;
    // Articles that arrived (the download-sync list the online queue takes after a retrieval):
    // their copies become downloaded and lose their download marks.
    void ApplyDownloads(const std::vector<int32_t>& ids);

    ~TFoundMessages() override;

  private:
    std::unordered_map<int32_t, uint32_t> ByID_; // message row ID -> record
};

// A message whose document holds every word of a search.
struct TSearchHit {
    int32_t MessageID = 0, GroupID = 0, ServerID = 0;
};

// The index search: the row IDs, ascending, of the stored messages whose documents hold every
// word (the words as SearchWords gives them). Messages deleted since they were indexed never
// show; unsubscribing from a group or deleting an account deletes its messages. anyWordFound
// (when given) tells whether at least one of the words is in the index at all.
std::vector<int32_t> SearchMessageIDs(const std::vector<std::string>& words, bool* anyWordFound = nullptr);
// The same hits with their group and account.
std::vector<TSearchHit> SearchIndex(const std::vector<std::string>& words, bool* anyWordFound = nullptr);

enum class TQuickSearch {
    NoText,   // nothing but blanks: nothing was done
    NotFound, // no word is in the index: the previous results stand
    Replaced, // the results were replaced by the hits (perhaps none)
};
// The quick search box: the hits replace the Found Messages rows (load the list to show them).
TQuickSearch QuickSearch(TFoundMessages& found, std::string_view text, size_t* hits = nullptr);

// The Find Messages dialog's search.
struct TFindOptions {
    std::string Text;
    bool Subjects = true, Bodies = false, Regex = false;
    int Scope = 0; // 0 every subscribed group, 1 the groups of ServerID, 2 the group GroupID
    int32_t ServerID = -1, GroupID = -1;
};
// Why the search cannot run ("" when it can): an empty text, or a text that is not a valid
// wildcard mask (checked even for an expression).
std::string FindError(const TFindOptions& options);
// Adds every message of the chosen groups whose decoded subject or body (as chosen) matches: a
// wildcard contains test, or the regular expression (one that does not compile matches nothing).
// Each group's list is loaded (main thread). step(done, total) after each group. Returns the
// number of messages added.
int FindMessages(TFoundMessages& found, TServers& servers, const TFindOptions& options,
                 const std::function<void(int, int)>& step = {});

} // namespace tarnel
