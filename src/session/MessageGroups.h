#pragma once

#include "model/NewsMessage.h"

#include <cstdint>

namespace tarnel {

class TNewsgroup;
class TServers;

// The lists that span groups (the Found Messages, My Threads) hold copies of their messages; what
// is done to one of them is done through the message's own group, as from the group itself.

// The subscribed group of the accounts given that holds the stored message (its newsmessages
// row), or null when the row is gone or its group is not among them.
TNewsgroup* OwnGroupOf(TServers& servers, int32_t messageID);
// The group's own copy of one of its messages: the group's list takes its new rows first (loading
// it when it was not loaded); empty when the row is gone.
TNewsMessage GroupCopyOf(TNewsgroup& group, int32_t messageID);

} // namespace tarnel
