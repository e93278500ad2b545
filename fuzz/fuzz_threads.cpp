// Message lists built from hostile overview data: Message-IDs, References and subjects as a
// server may send them, threaded by references and by subjects. Every message is shown exactly
// once (or hidden as a repeated Message-ID), whatever the input.
#include "content/ListText.h"
#include "model/MessageStore.h"
#include "model/Threading.h"
#include "nntp/Overview.h"

#include <cstdint>
#include <string_view>
#include <vector>

using namespace tarnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TMessageStore store;
    TLargeVector<uint32_t> order;
    size_t start = 0;
    int32_t id = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        TOverviewFields f = SplitOverviewLine(line);
        TMessageRow row;
        row.ID = ++id;
        row.Subject = f.Subject;
        row.From = f.From;
        row.Date = f.Date;
        row.MessageID = f.MessageID;
        row.References = f.References;
        order.push_back(store.Add(row));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    TListTextDecoder decoder("windows-1252");
    for (auto mode : {TThreads::TMode::References, TThreads::TMode::Subjects}) {
        TThreads threads;
        threads.Build(store, order, 0, mode, decoder);
        std::vector<int> seen(store.Size(), 0);
        std::vector<uint32_t> thread;
        for (uint32_t root : threads.Roots()) {
            threads.ThreadOf(root, thread);
            for (uint32_t r : thread)
                if (++seen[r] > 1) __builtin_trap(); // a cycle or a message in two places
        }
        for (uint32_t r = 0; r < store.Size(); ++r)
            if (seen[r] == 0 && !threads.Hidden(r)) __builtin_trap(); // lost
    }
    return 0;
}
