#include "organise/IndexQueue.h"

#include "store/Query.h"

namespace tarnel {

void QueueForIndex(TConnection& connection, int32_t serverID, int32_t groupID, int32_t messageID,
                   std::string_view subject, std::string_view body) {
    TQuery q(connection, "insert into work(ServerID, GroupID, MessageID, Subject, Body) "
                         "values(:ServerID, :GroupID, :MessageID, :Subject, :Body)");
    q.SetInteger("ServerID", serverID)
        .SetInteger("GroupID", groupID)
        .SetInteger("MessageID", messageID)
        .SetString("Subject", subject)
        .SetString("Body", body);
    q.ExecSQL();
}

} // namespace tarnel
