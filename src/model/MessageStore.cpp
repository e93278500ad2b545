/*
 * Keeps message records in one vector, their texts in an arena, and a Message-ID hash table whose
 * slots pack a 32-bit text hash above the record index plus one. Add turns a row into a record and
 * links it to the nearest reference it already holds. It keeps the nearer references it cannot
 * find yet in an awaited table, so that Arrived can re-parent those records when that Message-ID
 * is added later. FindID, FindMessageID and ResolveReferences look records up, and MarkDeleted
 * only flags records, so indexes and keys stay valid. ParseArticleDate turns an article's Date
 * text into a local TDateTime.
 */
#include "model/MessageStore.h"
#include "app/TextUtils.h"

#include "content/BinaryParts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>

namespace tarnel {

namespace {

// Every byte up to space, control characters included, counts as blank; bytes above 127 do not,
// because of the unsigned cast.
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// A 64-bit hash of a Message-ID for the awaited references (never 0, which marks a free slot).
uint64_t ReferenceHash(std::string_view id) {
    uint64_t h = std::hash<std::string_view>{}(id);
    return h ? h : 1;
}

} // namespace

TMessageStore::TMessageStore() = default;
TMessageStore::~TMessageStore() = default;

// Sizes the ID table for this many records too, so that adding them does not rehash it part way.
void TMessageStore::Reserve(size_t records) {
    Records_.reserve(records);
    GrowIdSlots(records);
}

// The table grows to the smallest power of two from 16 with want*2 >= entries*3, which keeps it at
// most two thirds full; it never shrinks. For 1000 entries: 1024*2 < 3000, so want becomes 2048.
// Rehashing uses the hash kept in each slot, so no Message-ID text is read again.
void TMessageStore::GrowIdSlots(size_t entries) {
    size_t want = 16;
    while (want * 2 < entries * 3)
        want *= 2;
    if (want > IdSlots_.size()) {
        TLargeVector<uint64_t> old;
        old.swap(IdSlots_);
        IdSlots_.assign(want, 0);
        for (uint64_t e : old) {
            if (!e) continue;
            size_t mask = IdSlots_.size() - 1;
            size_t i = (e >> 32) & mask;
            while (IdSlots_[i])
                i = (i + 1) & mask;
            IdSlots_[i] = e;
        }
    }
}

// Probes linearly from the hash until it reaches an empty slot; the two-thirds bound means one
// always exists, so the loop ends. An equal stored hash is checked against the full text to rule
// out collisions.
int32_t TMessageStore::FindMessageID(std::string_view id) const {
    if (id.empty() || IdSlots_.empty()) return kNoRecord;
    uint32_t h = HashText(id);
    size_t mask = IdSlots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint64_t e = IdSlots_[i];
        if (!e) return kNoRecord;
        if (static_cast<uint32_t>(e >> 32) == h) {
            // The low half holds index + 1, so record 0 with a hash of 0 still makes a nonzero
            // slot.
            uint32_t index = static_cast<uint32_t>(e) - 1;
            if (Text(Records_[index].MessageID) == id) return static_cast<int32_t>(index);
        }
    }
}

// Returns the record's key: its own index for a new ID, else the index of the first record with
// that ID. In that case existed is set, and duplicates share one key.
uint32_t TMessageStore::InternMessageID(std::string_view id, uint32_t index, bool& existed) {
    existed = false;
    if (id.empty()) return index; // no Message-ID: a key of its own, never a parent
    // For example, 1365 IDs in 2048 slots: 1366*3 = 4098 > 4096. The table grows for 2730 entries,
    // that is to 4096 slots.
    if ((IdCount_ + 1) * 3 > IdSlots_.size() * 2) GrowIdSlots(std::max<size_t>(IdCount_ * 2, 1024));
    uint32_t h = HashText(id);
    size_t mask = IdSlots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint64_t e = IdSlots_[i];
        if (!e) {
            IdSlots_[i] = (uint64_t(h) << 32) | (uint64_t(index) + 1);
            ++IdCount_;
            return index;
        }
        if (static_cast<uint32_t>(e >> 32) == h) {
            uint32_t other = static_cast<uint32_t>(e) - 1;
            if (Text(Records_[other].MessageID) == id) {
                existed = true;
                return other;
            }
        }
    }
}

uint32_t TMessageStore::Add(const TMessageRow& row) {
    uint32_t index = static_cast<uint32_t>(Records_.size());
    // One ID lower than the last is enough to switch FindID to a linear scan for good.
    if (!Records_.empty() && row.ID < Records_.back().ID) Ascending_ = false;
    TMessageRecord& r = Records_.emplace_back();
    r.ID = row.ID;
    r.ServerID = row.ServerID;
    if (row.DownloadMessageID != row.ServerID) r.Flags |= mfOwnDownloadNumber;
    r.Lines = row.Lines;
    r.CustomColour = row.CustomColour;
    if (row.Read) r.Flags |= mfRead;
    if (row.Downloaded) r.Flags |= mfDownloaded;
    if (row.CustomHighlight) r.Flags |= mfCustomHighlight;
    if (row.Watch == 1) r.Flags |= mfWatched;
    if (row.Watch == 2) r.Flags |= mfIgnored;
    r.Subject = KeepShared(row.Subject);
    r.From = KeepShared(row.From);
    r.MessageID = Keep(TrimView(row.MessageID));
    r.Date = ParseArticleDate(row.Date);
    SubjectPartNumbers(Text(r.Subject), r.PartNumber, r.PartTotal);

    // The parent-to-be: the last reference already known (records added earlier); the nearer
    // ones are awaited.
    std::string_view refs = TrimView(row.References);
    // Positions count references from the last (nearest) one, which is 0.
    uint32_t position = 0;
    uint64_t awaited[kAwaitedReferences];
    uint32_t awaitedCount = 0;
    // The record starts out marked as having no parent position.
    r.Flags |= kNoParentPosition << kParentPositionShift;
    // For "<a> <b> <c>", position 0 is "<c>" and position 1 is "<b>". If only "<b>" is known, it
    // becomes the parent at position 1, mfRefsPartial is set because "<a>" is left, and "<c>" is
    // awaited at position 0.
    for (; !refs.empty(); ++position) {
        size_t lt = refs.rfind('<');
        std::string_view piece = TrimView(lt == std::string_view::npos ? refs : refs.substr(lt));
        refs = lt == std::string_view::npos ? std::string_view() : TrimView(refs.substr(0, lt));
        int32_t k = FindMessageID(piece);
        if (k != kNoRecord) {
            r.ParentKey = k;
            r.Flags = (r.Flags & ~(kNoParentPosition << kParentPositionShift)) |
                      (std::min(position, kNoParentPosition - 1) << kParentPositionShift);
            if (!refs.empty()) r.Flags |= mfRefsPartial;
            break;
        }
        // At most kAwaitedReferences nearer references are kept, and a reference equal to the
        // message's own ID is never awaited.
        if (awaitedCount < kAwaitedReferences && !piece.empty() && piece != TrimView(row.MessageID))
            awaited[awaitedCount++] = ReferenceHash(piece);
    }
    bool existed = false;
    // The record's ID is interned only after the walk, so its own entry cannot be found as its
    // parent.
    r.Key = InternMessageID(Text(r.MessageID), index, existed);
    // Only a new ID can serve waiting records. AwaitedUsed_ > 0 also means the awaited table has
    // been allocated, so its mask is valid.
    if (!existed && AwaitedUsed_ > 0) Arrived(Text(r.MessageID), r.Key);
    for (uint32_t i = 0; i < awaitedCount; ++i)
        Await(awaited[i], index, i);
    return index;
}

// Left slots are dropped here. The new size is the smallest power of two from 1024 that is at
// least live*2 + 2: with 700 live entries, 1024 < 1402, so 2048.
void TMessageStore::GrowAwaited() {
    std::vector<TAwaited> old;
    old.swap(Awaited_);
    size_t live = 0;
    for (const TAwaited& a : old)
        live += a.Hash != 0;
    size_t size = 1024;
    while (size < live * 2 + 2)
        size *= 2;
    Awaited_.assign(size, TAwaited{});
    AwaitedUsed_ = 0;
    const size_t mask = size - 1;
    for (const TAwaited& a : old) {
        if (!a.Hash) continue;
        size_t i = a.Hash & mask;
        while (Awaited_[i].Hash)
            i = (i + 1) & mask;
        Awaited_[i] = a;
        ++AwaitedUsed_;
    }
}

void TMessageStore::Await(uint64_t hash, uint32_t record, uint32_t position) {
    // The count includes left slots, so the table is rebuilt before it is three quarters full. The
    // first call, with an empty table, allocates 1024 slots.
    if ((AwaitedUsed_ + 1) * 4 > Awaited_.size() * 3) GrowAwaited();
    const size_t mask = Awaited_.size() - 1;
    size_t i = hash & mask;
    while (Awaited_[i].Hash)
        i = (i + 1) & mask;
    if (Awaited_[i].Record != UINT32_MAX) ++AwaitedUsed_; // not a left slot taken again
    Awaited_[i] = {hash, record, position};
}

// Entries are matched by their 64-bit hash. A record is re-parented only when the awaited position
// is nearer than the one its flags hold now, and ParentChanges_ counts these changes. Each
// matching entry is spent whether or not it changed anything.
void TMessageStore::Arrived(std::string_view messageID, uint32_t key) {
    const uint64_t hash = ReferenceHash(messageID);
    const size_t mask = Awaited_.size() - 1;
    // Entries of one hash lie in one run of used slots; an arrived one is left in place (its
    // hash cleared) so that the run stays whole for later look-ups.
    for (size_t i = hash & mask; Awaited_[i].Hash || Awaited_[i].Record; i = (i + 1) & mask) {
        TAwaited& a = Awaited_[i];
        if (a.Hash != hash) continue;
        TMessageRecord& w = Records_[a.Record];
        if (a.Position < ParentPosition(w.Flags)) {
            w.ParentKey = static_cast<int32_t>(key);
            w.Flags = (w.Flags & ~(kNoParentPosition << kParentPositionShift)) |
                      (a.Position << kParentPositionShift) | mfRefsPartial;
            ++ParentChanges_;
        }
        a.Hash = 0;
        a.Record = UINT32_MAX; // a left slot: probing goes on past it
    }
}

// Returns the first record with this ID that is not deleted. While IDs are ascending, a
// lower-bound binary search finds the first equal ID, and the deleted ones among the equal IDs are
// skipped.
int32_t TMessageStore::FindID(int32_t id) const {
    if (!Ascending_) {
        for (size_t i = 0; i < Records_.size(); ++i)
            if (Records_[i].ID == id && !(Records_[i].Flags & mfDeleted)) return static_cast<int32_t>(i);
        return kNoRecord;
    }
    size_t lo = 0, hi = Records_.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (Records_[mid].ID < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < Records_.size() && Records_[lo].ID == id; ++lo)
        if (!(Records_[lo].Flags & mfDeleted)) return static_cast<int32_t>(lo);
    return kNoRecord;
}

// Repeat calls do nothing, so Deleted_ counts each record once.
void TMessageStore::MarkDeleted(uint32_t index) {
    auto& r = Records_[index];
    if (r.Flags & mfDeleted) return;
    r.Flags |= mfDeleted;
    ++Deleted_;
}

// The keys come oldest reference first, and references that are unknown here are dropped.
void TMessageStore::ResolveReferences(std::string_view references, std::vector<uint32_t>& keys) const {
    keys.clear();
    for (std::string_view ref : SplitReferences(references)) {
        int32_t k = FindMessageID(ref);
        if (k != kNoRecord) keys.push_back(static_cast<uint32_t>(k));
    }
}

// Uses a direct-mapped cache of kSharedSlots by hash, so repeated subjects and senders share one
// arena text. On a miss or a collision the slot is overwritten, so only the latest text of each
// slot is shared. The compare is against at most kTextArena::kMaxText bytes, the length the arena
// keeps.
TTextRef TMessageStore::KeepShared(std::string_view text) {
    if (text.empty()) return {};
    if (!Shared_) Shared_ = std::make_unique<TSharedText[]>(kSharedSlots);
    const uint32_t h = HashText(text);
    TSharedText& slot = Shared_[h & (kSharedSlots - 1)];
    if (slot.Ref.Length && slot.Hash == h && Texts_.Text(slot.Ref) == text.substr(0, TTextArena::kMaxText))
        return slot.Ref;
    slot = {h, Keep(text)};
    return slot.Ref;
}

// Counts capacities rather than sizes, and the shared cache once it exists.
size_t TMessageStore::MemoryUsed() const {
    return Records_.capacity() * sizeof(TMessageRecord) + Texts_.MemoryUsed() +
           (Shared_ ? kSharedSlots * sizeof(TSharedText) : 0) + IdSlots_.capacity() * sizeof(uint64_t) +
           Awaited_.capacity() * sizeof(TAwaited);
}

// Splits before each '<', working from the end, so text before the first '<' is a piece too. "junk
// <a>" gives ["junk", "<a>"], and "<a> x<b>" gives ["<a> x", "<b>"].
std::vector<std::string_view> SplitReferences(std::string_view text) {
    std::vector<std::string_view> r;
    text = TrimView(text);
    while (!text.empty()) {
        size_t lt = text.rfind('<');
        if (lt == std::string_view::npos) {
            r.push_back(text);
            break;
        }
        std::string_view piece = TrimView(text.substr(lt));
        if (!piece.empty()) r.push_back(piece);
        text = TrimView(text.substr(0, lt));
    }
    std::reverse(r.begin(), r.end());
    return r;
}

// ---- Dates

namespace {

// Folds case with OR 0x20, so "DECEMBER" matches "dec". The result is 0-based, and -1 for fewer
// than three characters.
int MonthOf(std::string_view s) {
    static constexpr std::array<const char*, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() < 3) return -1;
    char m[3] = {static_cast<char>(s[0] | 0x20), static_cast<char>(s[1] | 0x20),
                 static_cast<char>(s[2] | 0x20)};
    for (int i = 0; i < 12; ++i)
        if (std::memcmp(m, names[static_cast<size_t>(i)], 3) == 0) return i;
    return -1;
}

// Offset in minutes of a zone name or "+hhmm"; false when unknown.
bool ZoneOffset(std::string_view z, int& minutes) {
    if (z.empty()) {
        minutes = 0;
        return true;
    }
    // Reads exactly four digits after the sign and ignores what follows: "+0530" gives 330,
    // "-0800" gives -480. Only a malformed number returns false.
    if ((z[0] == '+' || z[0] == '-') && z.size() >= 5) {
        for (size_t i = 1; i < 5; ++i)
            if (z[i] < '0' || z[i] > '9') return false;
        int hh = (z[1] - '0') * 10 + (z[2] - '0');
        int mm = (z[3] - '0') * 10 + (z[4] - '0');
        minutes = (hh * 60 + mm) * (z[0] == '-' ? -1 : 1);
        return true;
    }
    struct Named {
        const char* Name;
        int Hours;
    };
    static constexpr Named named[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"EST", -5},
                                      {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                                      {"PST", -8}, {"PDT", -7}, {"CET", 1},  {"CEST", 2}, {"BST", 1}};
    for (auto& n : named) {
        size_t len = std::strlen(n.Name);
        if (z.size() != len) continue;
        bool same = true;
        for (size_t i = 0; i < len && same; ++i)
            same = (z[i] & ~0x20) == n.Name[i];
        if (same) {
            minutes = n.Hours * 60;
            return true;
        }
    }
    minutes = 0; // unknown names count as UTC, as RFC 5322 says of military zones
    return true;
}

// Reads at most maxDigits digits. Without a digit it returns false, leaves s as it was and sets
// value to 0.
bool ReadNumber(std::string_view& s, int& value, size_t maxDigits) {
    size_t i = 0;
    value = 0;
    while (i < s.size() && i < maxDigits && s[i] >= '0' && s[i] <= '9')
        value = value * 10 + (s[i++] - '0');
    if (i == 0) return false;
    s.remove_prefix(i);
    return true;
}

// Commas are skipped as blanks, so "Tue, 12 Dec" parses.
void SkipBlanks(std::string_view& s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == ','))
        s.remove_prefix(1);
}

// Counts days from 1970-01-01 in the proleptic Gregorian calendar, month 1 to 12, using years that
// start in March so the leap day comes last. Check: 1970-01-01 gives y 1969, era 4, yoe 369, doy
// 306, doe 135080, and 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The local offset of a moment, cached by hour: the zone rules are asked once per hour of dates.
long LocalOffsetSeconds(std::time_t t) {
    struct Entry {
        int64_t Hour = INT64_MIN;
        long Offset = 0;
    };
    static thread_local std::array<Entry, 8192> cache;
    // Floor division, so negative times fall in the hour before.
    int64_t hour = t >= 0 ? t / 3600 : (t - 3599) / 3600;
    // The table is direct-mapped on the hour, and thread_local so it needs no lock.
    Entry& e = cache[static_cast<size_t>(hour) & 8191];
    if (e.Hour != hour) {
        std::tm local{};
        localtime_r(&t, &local);
        e.Hour = hour;
        e.Offset = local.tm_gmtoff;
    }
    return e.Offset;
}

} // namespace

// Accepts "Tue, 12 Dec 2026 18:39:05 +0100", "12-Dec-26 18:39" and the asctime form. Anything else
// gives kNever.
TDateTime ParseArticleDate(std::string_view s) {
    s = TrimView(s);
    // Optional weekday.
    if (s.size() >= 3 && MonthOf(s) < 0 && !(s[0] >= '0' && s[0] <= '9')) {
        size_t p = s.find_first_of(", ");
        if (p == std::string_view::npos) return kNever;
        s.remove_prefix(p);
    }
    SkipBlanks(s);
    int day = 0, year = 0, hh = 0, mm = 0, ss = 0;
    int month = -1;
    if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
        if (!ReadNumber(s, day, 2)) return kNever;
        SkipBlanks(s);
        if (!s.empty() && s[0] == '-') s.remove_prefix(1); // 12-Dec-26
        month = MonthOf(s);
        if (month < 0) return kNever;
        // Skips the rest of a long month name such as "December".
        while (!s.empty() && !IsBlank(s.front()) && s.front() != '-')
            s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') s.remove_prefix(1);
        SkipBlanks(s);
        size_t before = s.size();
        if (!ReadNumber(s, year, 4)) return kNever;
        size_t digits = before - s.size();
        // Two-digit years are windowed: 26 gives 2026 and 87 gives 1987. Three digits add 1900, so
        // 126 gives 2026.
        if (digits <= 2)
            year += year < 50 ? 2000 : 1900;
        else if (digits == 3)
            year += 1900;
    } else {
        // asctime form: "Dec 12 18:39:05 2026" (weekday already skipped)
        month = MonthOf(s);
        if (month < 0) return kNever;
        while (!s.empty() && !IsBlank(s.front()))
            s.remove_prefix(1);
        SkipBlanks(s);
        if (!ReadNumber(s, day, 2)) return kNever;
        SkipBlanks(s);
        std::string_view t = s;
        if (!ReadNumber(t, hh, 2) || t.empty() || t[0] != ':') return kNever;
        t.remove_prefix(1);
        if (!ReadNumber(t, mm, 2)) return kNever;
        if (!t.empty() && t[0] == ':') {
            t.remove_prefix(1);
            if (!ReadNumber(t, ss, 2)) return kNever;
        }
        SkipBlanks(t);
        if (!ReadNumber(t, year, 4)) return kNever;
        s = t;
        SkipBlanks(s);
        // The time has already been read here, so the parse jumps to the zone check.
        goto zone;
    }
    SkipBlanks(s);
    if (!ReadNumber(s, hh, 2)) return kNever;
    if (s.empty() || s[0] != ':') return kNever;
    s.remove_prefix(1);
    if (!ReadNumber(s, mm, 2)) return kNever;
    if (!s.empty() && s[0] == ':') {
        s.remove_prefix(1);
        if (!ReadNumber(s, ss, 2)) return kNever;
    }
    SkipBlanks(s);
zone:
    // A leap second (60) passes this check and is counted as 59 below.
    if (day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60 || year < 1900 || year > 9999) return kNever;
    // The zone ends at a space, '(' or tab, so "+0000 (UTC)" uses "+0000".
    std::string_view zone = s.substr(0, s.find_first_of(" (\t"));
    int offset = 0;
    if (!ZoneOffset(zone, offset)) return kNever;
    int64_t utc = DaysFromCivil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day)) * 86400 +
                  hh * 3600 + mm * 60 + std::min(ss, 59) - int64_t(offset) * 60;
    // The offset is the one in force locally at that UTC moment.
    int64_t local = utc + LocalOffsetSeconds(static_cast<std::time_t>(utc));
    // Shifts the day count from 1970 by 25569 days onto TDateTime's scale, with the time as a
    // fraction of a day.
    return 25569.0 + static_cast<double>(local) / 86400.0;
}

} // namespace tarnel
