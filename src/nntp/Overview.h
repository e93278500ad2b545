#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// One overview (XOVER) line split into the fields a header row keeps. Views point into the line.
struct TOverviewFields {
    int64_t Number = -1; // the article number; -1 when the first field is not one
    std::string_view Subject, From, Date, MessageID, References;
    int32_t Lines = 1;
};

// Splits a line at its tabs: number, subject, from, date, message-id, references, bytes, lines;
// further fields are ignored and missing ones are empty. The number is decimal digits (blanks
// around allowed) from 0 to 2^63 - 1, else -1. The line count is the eighth field trimmed, or,
// when that is not a number, the whole rest of the line trimmed, or 1.
TOverviewFields SplitOverviewLine(std::string_view line);

// What a header download asks for, given the group's last stored number (-1: none yet), the
// server's first and last numbers from the "group" reply, and the limit for a first download
// (-1: none).
struct THeaderRange {
    std::vector<std::string> LogLines;
    std::optional<std::string> Command; // "XOVER ..." or nothing to ask for
    int64_t First = 0;                  // the first number asked for
    int64_t Last = 0;                   // the last number asked for
    int64_t ProgressMax = 0;
    bool ProgressMaxSet = false;
    // The server's numbers went back below the stored ones (the group was renumbered or
    // rebuilt): the newest headers are read again, and headers already stored (by Message-ID)
    // only get their new numbers.
    bool Renumbered = false;
};
THeaderRange ChooseHeaderRange(int64_t lastMessage, int64_t first, int64_t last, int32_t limit);

// The largest article number taken from a server: far beyond any real group, and low enough that
// the number after it (and a range's arithmetic) never overflows.
constexpr int64_t kMaxArticleNumber = int64_t(1) << 62;

// The "211 count first last name" reply of "group": the three numbers, strictly converted. False
// when the line does not hold them (a line that ends right after the last number included).
bool ParseGroupReply(std::string_view line, int64_t& count, int64_t& first, int64_t& last);

} // namespace tarnel
