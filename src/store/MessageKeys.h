#pragma once

#include <cstdint>

namespace tarnel {

class TConnection;

// Gives a store the unique keys of its header rows, a group's article numbers and Message-IDs,
// when it lacks them (stores made before they existed), first clearing what breaks them in one
// transaction:
// - rows repeating a Message-ID in their group go, the downloaded one (else the oldest) is kept,
//   and My Threads entries and index queue entries follow the row kept;
// - of rows sharing an article number in their group, the newest keeps it and the others get the
//   number 0 (the server gave it to another article).
// Indexes of the header rows that are not unique and are missing are simply created.
// Returns the number of rows removed.
int64_t AddMessageKeys(TConnection& connection);

} // namespace tarnel
