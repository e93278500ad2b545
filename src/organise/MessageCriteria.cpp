/*
 * Turns a views or filters row into settings, splits and joins the three-line QueryString, and
 * reports the first pattern or date range that cannot be saved. TMessageCriteria compiles the
 * settings once. Passes then tests the sender and subject through a TDecodedHeaders cache, which
 * decodes each record's header once and keeps it in per-record slots. After that it tests the
 * body, the calendar day and the state flags.
 */
#include "organise/MessageCriteria.h"

#include "app/TextUtils.h"
#include "model/MessageStore.h"
#include "model/NewsMessage.h"
#include "store/Query.h"

#include <cmath>

namespace tarnel {

TCriteriaSettings ReadCriteriaColumns(const TQuery& row) {
    TCriteriaSettings c;
    c.QueryString = row.AsString("QueryString");
    c.FromRegex = row.AsBoolean("FromRegex");
    c.SubjectRegex = row.AsBoolean("SubjectRegex");
    c.MessageRegex = row.AsBoolean("MessageRegex");
    c.DateRange = row.AsBoolean("DateRange");
    c.FromDate = row.AsDateTime("FromDate");
    c.ToDate = row.AsDateTime("ToDate");
    return c;
}

TQueryLines SplitQueryString(std::string_view queryString) {
    std::vector<std::string> lines = SplitLines(queryString);
    TQueryLines r;
    // Missing lines stay empty: a QueryString with one line fills only From.
    if (lines.size() > 0) r.From = lines[0];
    if (lines.size() > 1) r.Subject = lines[1];
    if (lines.size() > 2) r.Body = lines[2];
    return r;
}

std::string JoinQueryString(const TQueryLines& lines) {
    return lines.From + "\r\n" + lines.Subject + "\r\n" + lines.Body + "\r\n";
}

std::string CriteriaError(const TCriteriaSettings& s) {
    TQueryLines lines = SplitQueryString(s.QueryString);
    // The entries hold references into lines, so this table must not outlive it.
    const struct {
        const char* Name;
        const std::string& Pattern;
        bool Regex;
    } tests[] = {{"sender pattern", lines.From, s.FromRegex},
                 {"subject pattern", lines.Subject, s.SubjectRegex},
                 {"message pattern", lines.Body, s.MessageRegex}};
    for (const auto& t : tests) {
        std::string error = PatternError(t.Pattern, t.Regex);
        if (!error.empty()) return std::string(t.Name) + ": " + error;
    }
    // Both ends are compared with their time of day, while InDateRange compares only the floored
    // days.
    if (s.DateRange && s.FromDate > s.ToDate) return "The 'to' date cannot be less than the 'from' date";
    return {};
}

// ---- TDecodedHeaders

TDecodedHeaders::TDecodedHeaders(std::shared_ptr<TMessageStore> store) : Store_(std::move(store)) {}

std::string_view TDecodedHeaders::Get(std::vector<TSlot>& slots, uint32_t record, bool from) {
    // Grows to the whole store size at once, so later records need no resize of their own; a
    // record past the store's size still gets its slot.
    if (record >= slots.size()) slots.resize(std::max<size_t>(Store_->Size(), record + 1));
    TSlot& slot = slots[record];
    if (slot.Where == 0) {
        const TMessageRecord& rec = (*Store_)[record];
        std::string_view raw = Store_->Text(from ? rec.From : rec.Subject);
        std::string_view text = Decoder_.Decode(raw, Buffer_);
        // The decoder hands back the raw view when there is nothing to decode; otherwise the text
        // sits in Buffer_, which the next Decode overwrites, so it is copied into the arena below.
        bool own = text.data() != raw.data();
        // For example a\b shows as ab.
        if (from && text.find('\\') != std::string_view::npos) {
            // The sender as the list shows it: every backslash removed.
            std::string clean;
            for (char c : text)
                if (c != '\\') clean += c;
            slot.Ref = Decoded_.Keep(clean);
            slot.Where = 2;
        } else if (own) {
            slot.Ref = Decoded_.Keep(text);
            slot.Where = 2;
        } else {
            // The undecoded text is not copied: the slot keeps the store's own reference and reads
            // it again each time.
            slot.Ref = from ? rec.From : rec.Subject;
            slot.Where = 1;
        }
    }
    return slot.Where == 1 ? Store_->Text(slot.Ref) : Decoded_.Text(slot.Ref);
}

std::string_view TDecodedHeaders::From(uint32_t record) {
    return Get(From_, record, true);
}
std::string_view TDecodedHeaders::Subject(uint32_t record) {
    return Get(Subject_, record, false);
}

// ---- TMessageCriteria

TMessageCriteria::TMessageCriteria(const TCriteriaSettings& s) {
    TQueryLines lines = SplitQueryString(s.QueryString);
    From_ = TTextPattern(lines.From, s.FromRegex);
    Subject_ = TTextPattern(lines.Subject, s.SubjectRegex);
    Body_ = TTextPattern(lines.Body, s.MessageRegex);
    BodyTest_ = !Body_.MatchesAll();
    DateRange_ = s.DateRange;
    // Flooring to the day number makes both ends whole days: a FromDate of 45000.75 admits any
    // time on day 45000.
    FromDay_ = std::floor(s.FromDate);
    ToDay_ = std::floor(s.ToDate);
    UnreadOnly_ = s.UnreadOnly;
    WatchedOnly_ = s.WatchedOnly;
    DownloadedOnly_ = s.DownloadedOnly;
}

bool TMessageCriteria::InDateRange(TDateTime date) const {
    if (!DateRange_) return true;
    double day = std::floor(date);
    return day >= FromDay_ && day <= ToDay_;
}

bool TMessageCriteria::MatchFlags(const TNewsMessage& m) const {
    if (UnreadOnly_ && m.Read()) return false;
    if (WatchedOnly_ && !m.Watched()) return false;
    if (DownloadedOnly_ && !m.Downloaded()) return false;
    return true;
}

bool TMessageCriteria::Passes(const TNewsMessage& m, TDecodedHeaders& headers) const {
    if (!From_.MatchesAll() && !From_.Matches(headers.From(m.Record()))) return false;
    if (!Subject_.MatchesAll() && !Subject_.Matches(headers.Subject(m.Record()))) return false;
    if (BodyTest_ && !Body_.Matches(m.GetBody())) return false;
    if (!InDateRange(m.Date())) return false;
    return MatchFlags(m);
}

} // namespace tarnel
