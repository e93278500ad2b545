#pragma once

#include "app/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

class TNewsgroup;

// How a group's old headers go (the DoPurge and PurgeDays columns of newsgroups).
enum TPurgeMode : int32_t {
    pmNever = 0, // kept until deleted by hand
    pmGone = 1,  // when the server no longer has their articles
    pmByAge = 2, // when older than the group's PurgeDays
};
constexpr int32_t kMaxPurgeDays = 36500;

struct TPurgeRule {
    int32_t Mode = pmByAge;
    int32_t Days = 30;
};

// "never", "gone" or "N days" (the days only count for purging by age).
std::string PurgeRuleText(const TPurgeRule& rule);
// "never", "gone" or a whole number of days from 1 to kMaxPurgeDays written in decimal digits;
// nullopt for anything else (0x10, -3, 0, words, blanks around).
std::optional<TPurgeRule> ParsePurgeRule(std::string_view text);

// A message dated `date` is past the age limit: its age in whole days is greater than `days`
// (one exactly `days` days old stays). An unreadable date (kNever) never is.
bool PastPurgeAge(TDateTime date, TDateTime now, int32_t days);

// What a download's purge took away, for the reports: "1010 purged (older than 30 days)".
std::string PurgedText(int64_t purged, int32_t days);

// The rows of a header download (row IDs first to last) that the group's age rule takes: not
// watched, not followed in My Threads, older than PurgeDays. Empty unless the group purges by age.
// Any thread (reads only).
std::vector<int32_t> RowsPastPurgeAge(const TNewsgroup& group, int32_t firstID, int32_t lastID);

// A display name a group can take: not empty nor only blanks, no control characters, UTF-8 as
// the rest of the store's texts, at most 255 bytes.
bool IsValidGroupDisplayName(std::string_view name);

} // namespace tarnel
