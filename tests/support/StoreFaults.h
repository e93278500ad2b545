#pragma once

#include "store/Connection.h"

#include <string>

namespace tarnel::test {

// While it lives, the connection refuses statements that would do `action` on the table (an
// SQLite authorizer action code: SQLITE_INSERT, SQLITE_DELETE, SQLITE_CREATE_INDEX, ...). Running
// one raises EDatabaseError ("not authorized"), as a failure in the middle of a change would;
// everything else runs as usual.
class TRefusedStatements {
  public:
    TRefusedStatements(TConnection& connection, int action, std::string table);
    ~TRefusedStatements();
    TRefusedStatements(const TRefusedStatements&) = delete;
    TRefusedStatements& operator=(const TRefusedStatements&) = delete;

  private:
    static int Authorize(void* self, int action, const char* first, const char* second, const char*,
                         const char*);

    TConnection& Connection_;
    int Action_;
    std::string Table_;
};

} // namespace tarnel::test
