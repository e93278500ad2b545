#include "cli/DecodeLines.h"

#include "app/TextUtils.h"

#include <cstdio>
#include <filesystem>

namespace tarnel::cli {

bool PrintFile(const TDecodedFile& f) {
    std::string name = f.Path.empty() ? f.Name : std::filesystem::path(f.Path).filename().string();
    std::printf("%s\t%lld\t%s\t%s\n", EscapeControls(name).c_str(), static_cast<long long>(f.Size),
                f.Complete ? "complete" : "incomplete", EscapeControls(DecodeOutcomeText(f)).c_str());
    return f.Intact();
}

bool PrintFiles(const std::vector<TDecodedFile>& files) {
    bool intact = true;
    for (const TDecodedFile& f : files)
        intact = PrintFile(f) && intact;
    return intact;
}

} // namespace tarnel::cli
