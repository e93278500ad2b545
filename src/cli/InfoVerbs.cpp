// "info": where the store lives and what it holds.

#include "app/Folders.h"
#include "cli/Verbs.h"
#include "store/DataModule.h"
#include "store/Schema.h"

#include <cstdio>
#include <iostream>

namespace tarnel::cli {

namespace {

int RunInfo(const TArgs& a) {
    a.ExpectPositional(0, 0);
    std::string home = CreateHomeDir();
    std::cout << "Home folder:    " << home << "\n"
              << "Program folder: " << ProgramDir() << "\n";
    TDM dm(home);
    // A failed store check is reported but does not stop the verb: the folders and tables are
    // still listed, and the exit status becomes 1.
    if (dm.CheckError().Failed()) std::cerr << "tarnel-cli info: " << dm.CheckError().UserText() << "\n";
    std::cout << "Tables:\n";
    // Every table the schema defines is listed, in the schema's order. One the store lacks is
    // shown as missing instead of being counted, so RowCount is only asked for tables that exist.
    for (const TTableDef& t : StoreTables()) {
        if (!dm.TableExists(t.Name)) {
            std::printf("  %-16s missing\n", t.Name.c_str());
            continue;
        }
        std::printf("  %-16s %lld\n", t.Name.c_str(), static_cast<long long>(dm.RowCount(t.Name)));
    }
    return dm.CheckError().Ok() ? 0 : 1;
}

} // namespace

TARNEL_CLI_VERB("info", "info                          home and program folders, every table with its row count",
                "", RunInfo)

} // namespace tarnel::cli
