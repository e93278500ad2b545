#pragma once

#include <cstdint>
#include <vector>

namespace tarnel {

class TBaseNewsMessages;

// The message tree's columns that sort (MessageTreeSortColumn): -1 none (thread order).
enum TSortColumn : int { scNone = -1, scSubject = 0, scSender = 1, scDate = 2, scLines = 3 };

struct TDisplayRow {
    uint32_t Record; // in the list's store
    int Depth;       // 0 for a thread's root
};

// The list's threads as the message tree shows them: each root followed by its descendants,
// depth first. With a sort column the roots and every message's children are sorted by it:
// subject and sender by their decoded text without regard to case, date and line count by value,
// ascending unless descending is set; equal ones keep their thread order.
std::vector<TDisplayRow> DisplayOrder(const TBaseNewsMessages& list, int column, bool descending);

} // namespace tarnel
