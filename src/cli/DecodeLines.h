#pragma once

#include "content/DecodedFile.h"

#include <vector>

namespace tarnel::cli {

// The result line of one decoded file, as every decoding verb prints it:
// name TAB bytes received TAB complete|incomplete TAB ok|reason. True when complete and intact.
bool PrintFile(const TDecodedFile& f);
// Every file's line; true when all are complete and intact.
bool PrintFiles(const std::vector<TDecodedFile>& files);

} // namespace tarnel::cli
