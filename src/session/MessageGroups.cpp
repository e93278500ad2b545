/*
 * Finds, for a message row ID, the subscribed group that owns the message and that group's own
 * copy of it, so that actions on lists spanning groups go through the owning group.
 */
#include "session/MessageGroups.h"

#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "store/Query.h"

namespace tarnel {

TNewsgroup* OwnGroupOf(TServers& servers, int32_t messageID) {
    TQuery q("select GroupID from newsmessages where ID = :ID");
    q.SetInteger("ID", messageID);
    q.Open();
    if (q.Eof()) return nullptr;
    const int32_t groupID = static_cast<int32_t>(q.AsInteger("GroupID"));
    for (int s = 0; s < servers.Count(); ++s)
        if (TNewsgroup* g = servers.Item(s).Newsgroups().FindByID(groupID)) return g;
    return nullptr;
}

TNewsMessage GroupCopyOf(TNewsgroup& group, int32_t messageID) {
    TNewsMessages& list = group.Messages();
    // A miss leads to one Load and a second lookup; if the message is still missing, the result is
    // the empty handle.
    if (TNewsMessage m = list.FindByID(messageID)) return m;
    list.Load();
    return list.FindByID(messageID);
}

} // namespace tarnel
