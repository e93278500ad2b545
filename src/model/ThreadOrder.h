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
// subject and sender by their decoded text without regard to case, date and line count by value.
// As in the window, the ascending direction (0) lists the largest first: newest date, most lines,
// subjects from Z to A; the descending direction (1) the other way. Equal ones keep their thread
// order. scNone keeps the thread order.
std::vector<TDisplayRow> DisplayOrder(const TBaseNewsMessages& list, int column, int direction);

// The sort column and direction the window keeps in the options (-1 means column 2, ascending).
int StoredSortColumn();
int StoredSortDirection();

} // namespace tarnel
