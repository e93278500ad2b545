/*
 * Finds a stored article's row and group, by Message-ID in any group or by article number in one
 * group; the lowest ID wins when several rows match.
 */
#include "model/ArticleLookup.h"

#include "store/Query.h"

namespace tarnel {

namespace {

TStoredArticle First(TQuery& q) {
    q.Open();
    // No matching row gives ID and GroupID 0.
    if (q.Eof()) return {};
    return {static_cast<int32_t>(q.AsInteger("ID")), static_cast<int32_t>(q.AsInteger("GroupID"))};
}

} // namespace

TStoredArticle FindStoredArticle(const std::string& messageID) {
    TQuery q("select ID, GroupID from newsmessages where MessageID = :M order by ID limit 1");
    q.SetString("M", messageID);
    return First(q);
}

TStoredArticle FindStoredArticle(int32_t groupID, int64_t number) {
    TQuery q("select ID, GroupID from newsmessages where GroupID = :G and DownloadMessageID = :N "
             "order by ID limit 1");
    q.SetInteger("G", groupID).SetInteger("N", number);
    return First(q);
}

} // namespace tarnel
