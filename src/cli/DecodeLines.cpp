/*
 * Prints the result line of each decoded file to standard output and folds the files' intact flags
 * into one answer.
 */
#include "cli/DecodeLines.h"

#include "content/DecodeReport.h"

#include <cstdio>

namespace tarnel::cli {

bool PrintFile(const TDecodedFile& f) {
    std::printf("%s\n", DecodeResultLine(f).c_str());
    return f.Intact();
}

bool PrintFiles(const std::vector<TDecodedFile>& files) {
    bool intact = true;
    for (const TDecodedFile& f : files)
        intact = PrintFile(f) && intact;
    return intact;
}

} // namespace tarnel::cli
