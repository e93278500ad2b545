/*
 * Installs the hooks of My Threads, of the Found Messages, then of the filter pass.
 */
#include "organise/ReadingHooks.h"

#include "organise/FilterPass.h"
#include "organise/MyThreads.h"
#include "organise/Search.h"

namespace tarnel {

void InstallReadingHooks(TMyThreads& myThreads, TFoundMessages& found) {
    myThreads.InstallHooks();
    found.InstallHooks();
    InstallFilterHooks();
}

} // namespace tarnel
