#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The trailing part counter of a subject, "(3/12)" or "[01/10]": its position, and the numbers
// (-1 when a number is empty or not a number). False when the subject does not end in one.
struct TPartCounter {
    size_t Position = 0;
    int32_t Part = -1;
    int32_t Total = -1;
};
bool FindPartCounter(std::string_view subject, TPartCounter& counter);
// The part number and count of a subject, both -1 when it has no counter.
void SubjectPartNumbers(std::string_view subject, int32_t& part, int32_t& total);

// One message of a binary newsgroup's list, as the grouping sees it.
struct TBinaryItem {
    int64_t ID = 0;
    std::string Subject; // decoded subject
};

// A post and its further parts (indexes into the items given).
struct TBinarySet {
    size_t Top = 0;
    std::vector<size_t> Children;
};

// Gathers the parts of binary posts: the items sorted by subject without regard to case, each
// one keyed by its trimmed subject without the trailing part counter; the first item of a key
// is a top-level item, the others become its children in subject order.
std::vector<TBinarySet> GroupBinaryParts(const std::vector<TBinaryItem>& items);

} // namespace tarnel
