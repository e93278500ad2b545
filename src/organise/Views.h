#pragma once

#include "app/DateTime.h"
#include "model/BaseClasses.h"
#include "organise/MessageCriteria.h"
#include "store/Table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnel {

class TNewsMessages;
class TNewsgroup;
class TNewsgroups;
class TQuery;

// A saved selection over the messages of one newsgroup: a row of views. It holds no membership:
// each Load brings the group's list up to date from the store and selects again. The view is a
// list over the group's own records (the messages are the group's, shared), with threads and an
// order of its own, built by references whatever the group.
//
// With FullThread off only the messages that pass are listed, each reply whose parent did not
// pass becoming a root of its own; with FullThread on every thread that holds at least one
// passing message is listed whole. The mode follows FullThread at every Load.
class TView : public TBaseNewsMessages {
  public:
    // From a row of "select * from views" standing on the view.
    TView(TNewsMessages& groupList, const TQuery& row);

    int32_t ID() const { return ID_; }
    const std::string& Name() const { return Name_; }
    int32_t GroupID() const { return GroupID_; }
    const std::string& QueryString() const { return Criteria_.QueryString; }
    const std::string& FilterString() const { return FilterString_; }
    bool FullThread() const { return FullThread_; }
    bool FromRegex() const { return Criteria_.FromRegex; }
    bool SubjectRegex() const { return Criteria_.SubjectRegex; }
    bool MessageRegex() const { return Criteria_.MessageRegex; }
    bool DateRange() const { return Criteria_.DateRange; }
    TDateTime FromDate() const { return Criteria_.FromDate; }
    TDateTime ToDate() const { return Criteria_.ToDate; }
    bool UnreadOnly() const { return Criteria_.UnreadOnly; }
    bool WatchedOnly() const { return Criteria_.WatchedOnly; }
    bool BinaryOnly() const { return BinaryOnly_; } // kept, but takes no part in the selection
    bool DownloadedOnly() const { return Criteria_.DownloadedOnly; }
    const TCriteriaSettings& Criteria() const { return Criteria_; }
    TNewsMessages& GroupList() const { return Group_; }

    // Each setter writes its column at once.
    void SetName(const std::string& value);
    void SetQueryString(const std::string& value);
    void SetFullThread(bool value);
    void SetFromRegex(bool value);
    void SetSubjectRegex(bool value);
    void SetMessageRegex(bool value);
    void SetDateRange(bool value);
    void SetFromDate(TDateTime value);
    void SetToDate(TDateTime value);
    void SetUnreadOnly(bool value);
    void SetWatchedOnly(bool value);
    void SetBinaryOnly(bool value);
    void SetDownloadedOnly(bool value);

    // Loads the group's list (new rows) and selects again.
    void Load() override;
    // Empties the view (the group's list too, when the PurgeHeaders option is on).
    void Clear() override;
    // Download marks belong to the group's list.
    void MarkForDownload(const TNewsMessage& m) override;
    void UnmarkForDownload(const TNewsMessage& m) override;
    // Takes the message out of the view and deletes it from its group (row included).
    void DeleteMessage(int32_t id) override;

    // The tests of the selection, one message at a time (each compiles the patterns).
    bool MatchText(std::string_view text, std::string_view pattern, bool isRegex) const;
    bool InDateRange(TDateTime date) const;
    bool MatchFlags(const TNewsMessage& message) const;

    // Counts over the selection of the last Load.
    int UnreadCount() const { return CountWithFlags(0, mfRead); }

  protected:
    int32_t OwnerGroupID() const override { return GroupID_; }

  private:
    void Update(const char* column, TFieldValue value);
    void Restart(); // empty lists over the group's current records

    TNewsMessages& Group_;
    int32_t ID_ = 0;
    int32_t GroupID_ = 0;
    std::string Name_;
    std::string FilterString_;
    bool FullThread_ = false;
    bool BinaryOnly_ = false;
    TCriteriaSettings Criteria_;
};

// The views of one newsgroup, ordered by name without regard to case (an added view is listed
// last until the next Load).
class TViews {
  public:
    TViews(int32_t groupID, TNewsMessages& groupList);
    ~TViews();

    void Load();
    // A new row with the defaults: "New View", whole threads, every test off, both dates now.
    TView& Add();
    void Delete(TView* view);
    int Count() const { return static_cast<int>(Items_.size()); }
    TView& Item(int index) const { return *Items_.at(static_cast<size_t>(index)); }
    TView* FindByID(int32_t id) const;
    int32_t GroupID() const { return GroupID_; }

  private:
    int32_t GroupID_;
    TNewsMessages& Group_;
    std::vector<std::unique_ptr<TView>> Items_;
};

// The two views a newly subscribed group gets: one of whole threads with unread messages and one
// of whole threads with watched messages (the caller names them from the language file).
void AddDefaultViews(int32_t groupID, const std::string& unreadName = "Unread Messages",
                     const std::string& watchedName = "Watched Messages");

// Subscribes to the group, and a new subscription gets the two default views (the subscription
// window, a news address passed to the program and tarnel-cli subscribe alike). A group already
// subscribed is returned as it is.
TNewsgroup& SubscribeWithViews(TNewsgroups& groups, const std::string& groupName,
                               const std::string& unreadName = "Unread Messages",
                               const std::string& watchedName = "Watched Messages");

} // namespace tarnel
