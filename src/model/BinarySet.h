#pragma once

#include "model/NewsMessage.h"

#include <vector>

namespace tarnel {

// The messages that "Decode attachments" takes for a selected message.
struct TBinarySelection {
    // In the order their data joins: the post's first part, then its further parts by number.
    std::vector<TNewsMessage> Parts;
    // The post announces a number of parts that the list does not hold.
    bool Incomplete = false;
};

// In a binary group the whole post the selected message belongs to (its parts gathered by
// subject, whichever part is selected); elsewhere the selected message alone.
TBinarySelection SelectBinarySet(const TNewsMessage& selected, bool binaryGroup);

// The messages of the list that are not downloaded.
std::vector<TNewsMessage> NotDownloaded(const std::vector<TNewsMessage>& messages);

} // namespace tarnel
