#pragma once

namespace tarnel {

class TFoundMessages;
class TMyThreads;

// Wires the program's reading objects into the group lists and the filter pass, the same way for
// the window and for tarnel-cli: My Threads (followed messages are spared by both purges, followed
// threads take their new replies after every header download, arrived articles reach the copies),
// the Found Messages (purged messages leave them) and the filters. The hooks point at the objects
// given: they must live until no header download or filter pass runs, and each object takes its
// hooks back when it is freed.
void InstallReadingHooks(TMyThreads& myThreads, TFoundMessages& found);

} // namespace tarnel
