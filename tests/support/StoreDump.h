#pragma once

#include <string>

namespace tarnel {
class TConnection;
}

namespace tarnel::test {

// Puts `rows` rows with values of every column into every table of the store (both files), the
// full-text index included; `seed` makes the values of one filling differ from another's.
void FillEveryTable(TConnection& connection, int rows, int seed);

// Every row of every table of both files (the engine's own and the word index's shadow tables
// included), each table read by the same query (all columns, in row order), as one text.
std::string DumpStore(TConnection& connection);

} // namespace tarnel::test
