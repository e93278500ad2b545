#pragma once

#include "app/DateTime.h"
#include "content/ListText.h"
#include "model/TextMap.h"
#include "organise/TextPattern.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

class TMessageStore;
class TNewsMessage;

// The three pattern lines of a view's or a filter's QueryString: sender, subject, message body.
// Lines that are missing are empty.
struct TQueryLines {
    std::string From, Subject, Body;
};
TQueryLines SplitQueryString(std::string_view queryString);
// The QueryString of three lines, each ended by CR LF.
std::string JoinQueryString(const TQueryLines& lines);

// What views and filters select by (filters leave the three state flags off).
struct TCriteriaSettings {
    std::string QueryString;
    bool FromRegex = false, SubjectRegex = false, MessageRegex = false;
    bool DateRange = false;
    TDateTime FromDate = 0, ToDate = 0;
    bool UnreadOnly = false, WatchedOnly = false, DownloadedOnly = false;
};

// Why the settings cannot be saved: the first pattern that does not compile, named by its line
// ("sender pattern: missing ) at offset 3"), or a date range that ends before it starts. Empty
// when they can.
std::string CriteriaError(const TCriteriaSettings& settings);

class TQuery;
// The pattern and date columns of a views or filters row (the state flags stay off).
TCriteriaSettings ReadCriteriaColumns(const TQuery& row);

// The decoded sender and subject of the messages of one store, as the message list shows them,
// decoded once however many patterns test them.
class TDecodedHeaders {
  public:
    explicit TDecodedHeaders(std::shared_ptr<TMessageStore> store);
    // Views stay valid while this object and the store live.
    std::string_view From(uint32_t record);
    std::string_view Subject(uint32_t record);

  private:
    struct TSlot {
        TTextArena::TRef Ref;
        uint8_t Where = 0; // 0 not yet decoded, 1 the store's own text, 2 the decoded copy here
    };
    std::string_view Get(std::vector<TSlot>& slots, uint32_t record, bool from);

    std::shared_ptr<TMessageStore> Store_;
    TListTextDecoder Decoder_;
    std::vector<TSlot> From_, Subject_;
    TTextArena Decoded_;
    std::string Buffer_;
};

// The tests of a view or a filter, compiled once for a pass over a list. A message passes when,
// in this order (stopping at the first failure): its sender matches line 1, its subject line 2,
// its body line 3 (read from the store only when line 3 is not empty and the tests before
// passed; a body not downloaded is empty), its local calendar day lies in the date range (when
// the range is on, both ends inclusive), and its state fits the flags.
class TMessageCriteria {
  public:
    explicit TMessageCriteria(const TCriteriaSettings& settings);

    bool Passes(const TNewsMessage& message, TDecodedHeaders& headers) const;
    bool InDateRange(TDateTime date) const;
    bool MatchFlags(const TNewsMessage& message) const;

    const TTextPattern& FromPattern() const { return From_; }
    const TTextPattern& SubjectPattern() const { return Subject_; }
    const TTextPattern& BodyPattern() const { return Body_; }

  private:
    TTextPattern From_, Subject_, Body_;
    bool BodyTest_ = false;
    bool DateRange_ = false;
    double FromDay_ = 0, ToDay_ = 0;
    bool UnreadOnly_ = false, WatchedOnly_ = false, DownloadedOnly_ = false;
};

} // namespace tarnel
