#include "support/StoreFaults.h"

#include "app/TextUtils.h"

#include <sqlite3.h>

namespace tarnel::test {

TRefusedStatements::TRefusedStatements(TConnection& connection, int action, std::string table)
    : Connection_(connection), Action_(action), Table_(std::move(table)) {
    // Setting an authorizer also makes every prepared statement compile again, under it.
    sqlite3_set_authorizer(Connection_.Handle(), &TRefusedStatements::Authorize, this);
}

TRefusedStatements::~TRefusedStatements() {
    sqlite3_set_authorizer(Connection_.Handle(), nullptr, nullptr);
}

int TRefusedStatements::Authorize(void* self, int action, const char* first, const char* second, const char*,
                                  const char*) {
    const auto* refused = static_cast<const TRefusedStatements*>(self);
    if (action != refused->Action_) return SQLITE_OK;
    // Index actions name the index first and its table second; the others name the table first.
    const bool index = action == SQLITE_CREATE_INDEX || action == SQLITE_DROP_INDEX;
    const char* table = index ? second : first;
    return table && SameText(table, refused->Table_) ? SQLITE_DENY : SQLITE_OK;
}

} // namespace tarnel::test
