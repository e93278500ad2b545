// Overview lines and "group" replies as a server may send them, and the range asked for next.
#include "nntp/Overview.h"

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        tarnel::TOverviewFields f = tarnel::SplitOverviewLine(line);
        // Every field lies inside the line.
        for (std::string_view v : {f.Subject, f.From, f.Date, f.MessageID, f.References})
            if (!v.empty() && (v.data() < line.data() || v.data() + v.size() > line.data() + line.size()))
                __builtin_trap();
        int64_t count = 0;
        int64_t first = 0, last = 0;
        if (tarnel::ParseGroupReply(line, count, first, last)) {
            for (int64_t stored : {int64_t(-1), int64_t(0), first, last, last - 1, last + 1})
                tarnel::ChooseHeaderRange(stored, first, last, 2500);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return 0;
}
