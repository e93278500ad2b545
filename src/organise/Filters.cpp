/*
 * Reads the rows of the filters table into TFilter objects and keeps each edit written through to
 * its column. TFilters holds two owning lists. The by-name list is sorted case-insensitively. The
 * by-priority list is read anew from the table by LoadFiltersByPriority after every Load, Add and
 * Delete. Its objects are separate from the by-name ones, so a setter called on a by-name item
 * shows in the priority list only after RebuildPriorityList or Load.
 */
#include "organise/Filters.h"

#include "app/TextUtils.h"
#include "store/Query.h"
#include "store/Table.h"

#include <algorithm>

namespace tarnel {

// Expects a query standing on a full filters row. The criteria columns are read by
// ReadCriteriaColumns, and every other column is read here by name.
TFilter::TFilter(const TQuery& row)
    : ID_(static_cast<int32_t>(row.AsInteger("ID"))), Name_(row.AsString("Name")),
      FilterString_(row.AsString("FilterString")), FullThread_(row.AsBoolean("FullThread")),
      Criteria_(ReadCriteriaColumns(row)) {
    Priority_ = static_cast<int32_t>(row.AsInteger("Priority"));
    ActionDelete_ = row.AsBoolean("ActionDelete");
    ActionIgnore_ = row.AsBoolean("ActionIgnore");
    ActionMarkRead_ = row.AsBoolean("ActionMarkRead");
    ActionDownload_ = row.AsBoolean("ActionDownload");
    ActionMarkDownload_ = row.AsBoolean("ActionMarkDownload");
    ActionWatch_ = row.AsBoolean("ActionWatch");
    ActionHighlight_ = row.AsBoolean("ActionHighlight");
    HighlightColour_ = static_cast<int32_t>(row.AsInteger("HighlightColour"));
    Scope_ = static_cast<int32_t>(row.AsInteger("Scope"));
    ServerID_ = static_cast<int32_t>(row.AsInteger("ServerID"));
    GroupID_ = static_cast<int32_t>(row.AsInteger("GroupID"));
}

// Writes the one column of this filter's row, keyed by ID_.
void TFilter::Update(const char* column, TFieldValue value) {
    TTable::Update("filters", ID_, {{column, std::move(value)}});
}

// clang-format off
void TFilter::SetName(const std::string& v) { Update("Name", v); Name_ = v; }
// Each setter writes the table before the member, so if the write throws, the object keeps its old
// value.
void TFilter::SetQueryString(const std::string& v) { Update("QueryString", v); Criteria_.QueryString = v; }
void TFilter::SetFromRegex(bool v) { Update("FromRegex", v); Criteria_.FromRegex = v; }
void TFilter::SetSubjectRegex(bool v) { Update("SubjectRegex", v); Criteria_.SubjectRegex = v; }
void TFilter::SetMessageRegex(bool v) { Update("MessageRegex", v); Criteria_.MessageRegex = v; }
void TFilter::SetDateRange(bool v) { Update("DateRange", v); Criteria_.DateRange = v; }
void TFilter::SetFromDate(TDateTime v) { Update("FromDate", v); Criteria_.FromDate = v; }
void TFilter::SetToDate(TDateTime v) { Update("ToDate", v); Criteria_.ToDate = v; }
void TFilter::SetPriority(int32_t v) { Update("Priority", v); Priority_ = v; }
void TFilter::SetActionDelete(bool v) { Update("ActionDelete", v); ActionDelete_ = v; }
void TFilter::SetActionIgnore(bool v) { Update("ActionIgnore", v); ActionIgnore_ = v; }
void TFilter::SetActionMarkRead(bool v) { Update("ActionMarkRead", v); ActionMarkRead_ = v; }
void TFilter::SetActionDownload(bool v) { Update("ActionDownload", v); ActionDownload_ = v; }
void TFilter::SetActionMarkDownload(bool v) { Update("ActionMarkDownload", v); ActionMarkDownload_ = v; }
void TFilter::SetActionWatch(bool v) { Update("ActionWatch", v); ActionWatch_ = v; }
void TFilter::SetActionHighlight(bool v) { Update("ActionHighlight", v); ActionHighlight_ = v; }
void TFilter::SetHighlightColour(int32_t v) { Update("HighlightColour", v); HighlightColour_ = v; }
void TFilter::SetScope(int32_t v) { Update("Scope", v); Scope_ = v; }
void TFilter::SetServerID(int32_t v) { Update("ServerID", v); ServerID_ = v; }
void TFilter::SetGroupID(int32_t v) { Update("GroupID", v); GroupID_ = v; }
// clang-format on

bool TFilter::AppliesTo(int32_t serverID, int32_t groupID) const {
    // For example, with scope fsGroup, ServerID_ 3 and GroupID_ 7, the call (3, 7) gives true,
    // while (4, 7) and (3, 8) give false. A scope outside 0..2 matches nothing.
    switch (Scope_) {
    case fsAll:
        return true;
    case fsServer:
        return ServerID_ == serverID;
    case fsGroup:
        return ServerID_ == serverID && GroupID_ == groupID;
    default:
        return false;
    }
}

bool TFilter::MatchText(std::string_view text, std::string_view pattern, bool isRegex) const {
    // The qualified name is needed because inside the class the member MatchText hides the free
    // function.
    return tarnel::MatchText(text, pattern, isRegex);
}

bool TFilter::InDateRange(TDateTime date) const {
    // A temporary TMessageCriteria is built from the stored settings on each call, so the date
    // test is the same one views use.
    return TMessageCriteria(Criteria_).InDateRange(date);
}

// ---- TFilters

std::vector<std::unique_ptr<TFilter>> LoadFiltersByPriority() {
    std::vector<std::unique_ptr<TFilter>> r;
    // Lower priority numbers come first.
    TQuery q("select * from filters order by priority");
    for (q.Open(); !q.Eof(); q.Next())
        r.push_back(std::make_unique<TFilter>(q));
    return r;
}

TFilters::TFilters() {
    Load();
}

TFilters::~TFilters() = default;

void TFilters::Load() {
    // Clearing first destroys every TFilter held here, so pointers or references obtained earlier
    // dangle after a Load.
    ByName_.clear();
    TQuery q("select * from filters");
    for (q.Open(); !q.Eof(); q.Next())
        ByName_.push_back(std::make_unique<TFilter>(q));
    // The sort is stable, so names equal apart from case keep the order the query returned. For
    // example, read order "beta", "Alpha", "alpha" becomes "Alpha", "alpha", "beta". LowerCase
    // runs on both names at every comparison.
    std::stable_sort(ByName_.begin(), ByName_.end(), [](const auto& a, const auto& b) {
        return LowerCase(a->Name()) < LowerCase(b->Name());
    });
    RebuildPriorityList();
}

void TFilters::RebuildPriorityList() {
    // Replaces the whole list, which destroys the previous priority objects.
    ByPriority_ = LoadFiltersByPriority();
}

TFilter& TFilters::Add(const std::string& name) {
    TDateTime now = Now();
    // Inserts a row holding every default, then reads it back below so the object is built by the
    // same constructor as a loaded row.
    int64_t id = TTable::Insert("filters", {{"Name", name},
                                            {"QueryString", std::string()},
                                            {"FullThread", false},
                                            {"FromRegex", false},
                                            {"SubjectRegex", false},
                                            {"MessageRegex", false},
                                            {"DateRange", false},
                                            {"FromDate", now},
                                            {"ToDate", now},
                                            {"Priority", int64_t(1)},
                                            {"ActionDelete", false},
                                            {"ActionIgnore", false},
                                            {"ActionMarkRead", false},
                                            {"ActionDownload", false},
                                            {"ActionMarkDownload", false},
                                            {"ActionWatch", false},
                                            {"ActionHighlight", false},
                                            {"HighlightColour", int64_t(0x00FF00)},
                                            {"Scope", int64_t(0)},
                                            {"ServerID", int64_t(-1)},
                                            {"GroupID", int64_t(-1)}});
    TQuery q("select * from filters where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    // Appended at the end rather than at its sorted place.
    ByName_.push_back(std::make_unique<TFilter>(q));
    RebuildPriorityList();
    // The reference stays valid until this filter is deleted or the list is reloaded.
    return *ByName_.back();
}

void TFilters::Delete(TFilter* filter) {
    // Matches by object identity against the by-name list only. A pointer taken from PriorityItem
    // is a different object, so it is not found and nothing is deleted.
    auto it = std::find_if(ByName_.begin(), ByName_.end(), [&](const auto& f) { return f.get() == filter; });
    if (it == ByName_.end()) return;
    // The table row goes first. Erasing then destroys the filter, so the caller's pointer is
    // invalid after the call.
    TTable::Delete("filters", filter->ID());
    ByName_.erase(it);
    RebuildPriorityList();
}

TFilter* TFilters::FindByID(int32_t id) const {
    // Linear search. Returns nullptr when no filter has the ID.
    for (const auto& f : ByName_)
        if (f->ID() == id) return f.get();
    return nullptr;
}

} // namespace tarnel
