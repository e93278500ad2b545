#pragma once

#include "store/Connection.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace tarnel {

// Large values of one row read and written in pieces, so that no statement holds a copy of them.
// `database` is "main" or "idx"; the row is found by its rowid (the ID column).

// Hands the value of the column to onChunk in pieces of at most 256 KiB, in order. False when the
// row does not exist or the value is NULL (onChunk is not called).
bool ReadBlobChunks(TConnection& connection, const char* database, const char* table, const char* column,
                    int64_t rowid, const std::function<void(std::string_view)>& onChunk);

// Writes the bytes into the column's blob in place, a piece at a time. The caller has just given
// the column a blob of exactly that size with "zeroblob(size)" in the same transaction (which
// takes no memory for the blob either). Raises EDatabaseError on failure.
void FillBlob(TConnection& connection, const char* database, const char* table, const char* column,
              int64_t rowid, std::string_view bytes);

} // namespace tarnel
