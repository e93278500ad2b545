#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

class QLineEdit;
class QToolBar;

namespace tarnel {
class TFilters;
class TFoundMessages;
class TIndexSelectedThread;
class TMyThreads;
class TNewsgroup;
class TViews;
} // namespace tarnel

namespace tarnel::ui {

// What the main window holds for organising news: the views of the groups shown so far, the
// filters, the search results, My Threads, the incremental indexer and the quick search box.
struct TOrganising {
    TOrganising();
    ~TOrganising();

    struct TGroupViews {
        TNewsgroup* Group = nullptr;
        std::unique_ptr<TViews> Views;
    };
    std::map<int32_t, TGroupViews> Views; // by group ID
    // Views whose selection was made at least once: their counts are known.
    std::set<int32_t> Selected;
    std::unique_ptr<TFilters> Filters;
    std::unique_ptr<TIndexSelectedThread> Indexer;
    QToolBar* FindBar = nullptr;
    QLineEdit* FindEdit = nullptr;
};

} // namespace tarnel::ui
