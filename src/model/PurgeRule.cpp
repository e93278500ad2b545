/*
 * Turns a group's purge rule to and from its settings text, decides whether a dated message is
 * past an age limit, and lists the rows of a header download that purging by age takes away.
 * RowsPastPurgeAge applies PastPurgeAge with the group's PurgeDays, and PurgedText words the count
 * for reports.
 */
#include "model/PurgeRule.h"

#include "app/Charset.h"
#include "app/TextUtils.h"
#include "model/Groups.h"
#include "model/MessageStore.h"
#include "model/NewsContext.h"
#include "model/NewsMessages.h"
#include "store/Query.h"

#include <cmath>

namespace tarnel {

std::string PurgeRuleText(const TPurgeRule& rule) {
    if (rule.Mode == pmByAge) return std::to_string(rule.Days) + (rule.Days == 1 ? " day" : " days");
    return rule.Mode == pmGone ? "gone" : "never";
}

std::optional<TPurgeRule> ParsePurgeRule(std::string_view text) {
    // Both "never" and "gone" carry the default 30 days, which count only under pmByAge.
    if (text == "never") return TPurgeRule{pmNever, 30};
    if (text == "gone") return TPurgeRule{pmGone, 30};
    // At most five digits and nothing but digits, so stoi never sees a sign, blank or hex prefix
    // and cannot overflow: "99999" is the largest it gets.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int days = std::stoi(std::string(text));
    if (days < 1 || days > kMaxPurgeDays) return std::nullopt;
    return TPurgeRule{pmByAge, days};
}

bool PastPurgeAge(TDateTime date, TDateTime now, int32_t days) {
    // Only whole days count, and fabs measures a future date by its distance too: with days 30, an
    // age of 30.9 floors to 30 and stays, while 31.0 goes.
    return date != kNever && std::floor(std::fabs(now - date)) > days;
}

std::string PurgedText(int64_t purged, int32_t days) {
    return std::to_string(purged) + " purged (older than " + std::to_string(days) +
           (days == 1 ? " day)" : " days)");
}

std::vector<int32_t> RowsPastPurgeAge(const TNewsgroup& group, int32_t firstID, int32_t lastID) {
    std::vector<int32_t> ids;
    // A range starting at 0 or below yields no rows.
    if (group.DoPurge() != pmByAge || firstID <= 0) return ids;
    const TDateTime now = Now();
    TNewsContext* context = nullptr; // asked only when a row is past the limit
    // Watched rows are never returned; coalesce treats a null Watch as not watched.
    TQuery q("select ID, Date from newsmessages where GroupID = :G and ID >= :A and ID <= :B and "
             "coalesce(Watch, 0) <> 1 order by ID");
    q.SetInteger("G", group.ID()).SetInteger("A", firstID).SetInteger("B", lastID);
    for (q.Open(); !q.Eof(); q.Next()) {
        const int32_t id = static_cast<int32_t>(q.AsInteger("ID"));
        // The context is fetched on the first row past the age limit, so a download with no old
        // rows never asks for it.
        if (PastPurgeAge(ParseArticleDate(q.AsString("Date")), now, group.PurgeDays()) &&
            !(context ? context : (context = &group.Context()))->InMyThreads(id))
            ids.push_back(id);
    }
    return ids;
}

bool IsValidGroupDisplayName(std::string_view name) {
    return !Trim(name).empty() && name.size() <= 255 && IsValidUtf8(name) && IsPrintableText(name);
}

} // namespace tarnel
