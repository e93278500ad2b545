#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The part counter of a subject, "(3/12)" or "[01/10]": where it stands, its length (brackets
// included) and the numbers (-1 when a number is empty or not a number).
struct TPartCounter {
    size_t Position = 0;
    size_t Length = 0;
    int32_t Part = -1;
    int32_t Total = -1;
};
// Finds the part counter of a subject as posting programs write it: the last "(n/m)" or "[n/m]"
// that no quoted name follows. It may stand at the end ("pics (3/12)", "\"a.rar\" yEnc (3/12)")
// or before a size or comment ("\"a.rar\" yEnc (3/12) 28959 bytes"); a counter followed by a
// quoted name counts the files of a post, not the parts of a file ("[01/12] - \"a.rar\" yEnc").
// False when the subject has no part counter.
bool FindPartCounter(std::string_view subject, TPartCounter& counter);
// The part number and count of a subject, both -1 when it has no counter.
void SubjectPartNumbers(std::string_view subject, int32_t& part, int32_t& total);

// The key under which a binary group gathers the parts of a post: the subject trimmed, with its
// part counter taken out (the text before and after it kept as they stand, so that the parts of
// one post, which differ only in the counter, share the key). The key is the subject itself when
// it needs no change, else it is made in buffer.
std::string_view PartSubjectKey(std::string_view subject, std::string& buffer);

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

// The order of a binary group's list: by part key without regard to case, then by part number
// (so part 2 comes before part 10), then by the whole subject. The parts of a post are then in
// the order their data joins, whatever the digits of their counters.
struct TPartSortKey {
    std::string_view Key; // PartSubjectKey of the subject
    int32_t Part = -1;
    std::string_view Subject;
};
bool PartSortBefore(const TPartSortKey& a, const TPartSortKey& b);

// Gathers the parts of binary posts: the items in the order of PartSortBefore, each one keyed by
// PartSubjectKey; the first item of a key is a top-level item, the others become its children
// in that order. Keys compare exactly.
std::vector<TBinarySet> GroupBinaryParts(const std::vector<TBinaryItem>& items);

} // namespace tarnel
