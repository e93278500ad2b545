#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

// Where a stored article is: its row and its group's row; both 0 when it is not stored.
struct TStoredArticle {
    int32_t ID = 0;
    int32_t GroupID = 0;
};

// The first stored header with this Message-ID ("<...>"), in any group.
TStoredArticle FindStoredArticle(const std::string& messageID);
// The stored header of the group with this article number.
TStoredArticle FindStoredArticle(int32_t groupID, int64_t number);

} // namespace tarnel
