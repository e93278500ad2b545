#pragma once

#include "app/DateTime.h"
#include "organise/MessageCriteria.h"
#include "store/Table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnel {

class TQuery;

// Where a filter applies.
enum TFilterScope : int32_t { fsAll = 0, fsServer = 1, fsGroup = 2 };

// A rule that acts on a newsgroup's messages after each header download: a row of filters.
// The tests are a view's (sender, subject and body patterns, a date range; no state flags); the
// actions reach every message of each thread that holds a matching message.
class TFilter {
  public:
    // From a row of "select * from filters" standing on the filter.
    explicit TFilter(const TQuery& row);

    int32_t ID() const { return ID_; }
    const std::string& Name() const { return Name_; }
    const std::string& QueryString() const { return Criteria_.QueryString; }
    const std::string& FilterString() const { return FilterString_; }
    bool FullThread() const { return FullThread_; }
    bool FromRegex() const { return Criteria_.FromRegex; }
    bool SubjectRegex() const { return Criteria_.SubjectRegex; }
    bool MessageRegex() const { return Criteria_.MessageRegex; }
    bool DateRange() const { return Criteria_.DateRange; }
    TDateTime FromDate() const { return Criteria_.FromDate; }
    TDateTime ToDate() const { return Criteria_.ToDate; }
    int32_t Priority() const { return Priority_; }
    bool ActionDelete() const { return ActionDelete_; }
    bool ActionIgnore() const { return ActionIgnore_; }
    bool ActionMarkRead() const { return ActionMarkRead_; }
    bool ActionDownload() const { return ActionDownload_; }
    bool ActionMarkDownload() const { return ActionMarkDownload_; }
    bool ActionWatch() const { return ActionWatch_; }
    bool ActionHighlight() const { return ActionHighlight_; }
    // 0x00BBGGRR.
    int32_t HighlightColour() const { return HighlightColour_; }
    int32_t Scope() const { return Scope_; }
    int32_t ServerID() const { return ServerID_; }
    int32_t GroupID() const { return GroupID_; }
    const TCriteriaSettings& Criteria() const { return Criteria_; }

    // Each setter writes its column at once.
    void SetName(const std::string& value);
    void SetQueryString(const std::string& value);
    void SetFromRegex(bool value);
    void SetSubjectRegex(bool value);
    void SetMessageRegex(bool value);
    void SetDateRange(bool value);
    void SetFromDate(TDateTime value);
    void SetToDate(TDateTime value);
    void SetPriority(int32_t value);
    void SetActionDelete(bool value);
    void SetActionIgnore(bool value);
    void SetActionMarkRead(bool value);
    void SetActionDownload(bool value);
    void SetActionMarkDownload(bool value);
    void SetActionWatch(bool value);
    void SetActionHighlight(bool value);
    void SetHighlightColour(int32_t value);
    void SetScope(int32_t value);
    void SetServerID(int32_t value);
    void SetGroupID(int32_t value);

    // Scope 0 everywhere, 1 the account ServerID, 2 the group GroupID of the account ServerID;
    // any other scope nowhere.
    bool AppliesTo(int32_t serverID, int32_t groupID) const;

    bool MatchText(std::string_view text, std::string_view pattern, bool isRegex) const;
    bool InDateRange(TDateTime date) const;
    // Filters have no state conditions.
    bool MatchFlags() const { return true; }

  private:
    void Update(const char* column, TFieldValue value);

    int32_t ID_ = 0;
    std::string Name_;
    std::string FilterString_;
    bool FullThread_ = false;
    TCriteriaSettings Criteria_;
    int32_t Priority_ = 1;
    bool ActionDelete_ = false, ActionIgnore_ = false, ActionMarkRead_ = false, ActionDownload_ = false,
         ActionMarkDownload_ = false, ActionWatch_ = false, ActionHighlight_ = false;
    int32_t HighlightColour_ = 0x00FF00;
    int32_t Scope_ = fsAll;
    int32_t ServerID_ = -1, GroupID_ = -1;
};

// The filters of the program: a list by name (case-insensitive; what the dialog shows and edits)
// and a list by priority (lower first; rows of equal priority in table order), rebuilt after
// every change. The filter pass reads the table itself, so this object lives on the main thread.
class TFilters {
  public:
    TFilters();
    ~TFilters();

    void Load();
    void RebuildPriorityList();
    // A new row: the name, priority 1, every action off, green, all accounts and groups. Listed
    // last by name until the next Load.
    TFilter& Add(const std::string& name);
    void Delete(TFilter* filter);
    int Count() const { return static_cast<int>(ByName_.size()); }
    TFilter& Item(int index) const { return *ByName_.at(static_cast<size_t>(index)); }
    int PriorityCount() const { return static_cast<int>(ByPriority_.size()); }
    TFilter& PriorityItem(int index) const { return *ByPriority_.at(static_cast<size_t>(index)); }
    TFilter* FindByID(int32_t id) const;

  private:
    std::vector<std::unique_ptr<TFilter>> ByName_, ByPriority_;
};

// The filters in priority order, read from the table.
std::vector<std::unique_ptr<TFilter>> LoadFiltersByPriority();

} // namespace tarnel
