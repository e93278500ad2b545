/*
 * Picks the messages a binary post's decoding takes: from a selected part it moves up to the
 * parent part, then takes that part's thread as the parts list and flags the set incomplete when
 * the announced part total differs from it.
 */
#include "model/BinarySet.h"

namespace tarnel {

TBinarySelection SelectBinarySet(const TNewsMessage& selected, bool binaryGroup) {
    TBinarySelection r;
    if (!selected) return r;
    if (!binaryGroup) {
        r.Parts.push_back(selected);
        return r;
    }
    TNewsMessage set = selected;
    if (selected.PartNumber() != -1)
        if (TNewsMessage p = selected.Parent()) set = p;
    if (set.PartNumber() == -1) {
        r.Parts.push_back(set);
        return r;
    }
    // The parts hang under the first one in part order (the subject threading), none deeper.
    r.Parts = set.GetThreadMessages();
    // E.g. a PartTotal of 5 with 4 messages in the thread sets Incomplete; a PartTotal of 0 or
    // less never does.
    r.Incomplete = set.PartTotal() > 0 && static_cast<size_t>(set.PartTotal()) != r.Parts.size();
    return r;
}

std::vector<TNewsMessage> NotDownloaded(const std::vector<TNewsMessage>& messages) {
    std::vector<TNewsMessage> r;
    for (const TNewsMessage& m : messages)
        if (!m.Downloaded()) r.push_back(m);
    return r;
}

} // namespace tarnel
