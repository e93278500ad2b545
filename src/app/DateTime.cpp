/*
 * Converts between time_t and TDateTime, a count of days with a fraction, day 25569 being
 * 1970-01-01, that holds local wall-clock time rather than UTC. FromTimeT breaks a time into local
 * fields and reads them back as if they were UTC; ToTimeT undoes that with gmtime_r and mktime.
 * Formatting goes through ToTimeT, then breaks the time down as local or UTC for strftime.
 */
#include "app/DateTime.h"

#include <cmath>

namespace tarnel {

namespace {
// 1970-01-01 is day 25569 of this calendar.
constexpr double kUnixEpochDays = 25569.0;

std::time_t LocalToTimeT(const std::tm& local) {
    std::tm copy = local;
    // -1 lets mktime work out whether daylight saving applies.
    copy.tm_isdst = -1;
    return std::mktime(&copy);
}
} // namespace

TDateTime FromTimeT(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    // Local wall-clock time counted as if it were UTC, then turned into days.
    std::tm asUtc = local;
    std::time_t wall = timegm(&asUtc);
    // Local noon on 1970-01-02 gives wall = 129600 seconds, so 25569 + 1.5 = 25570.5.
    return kUnixEpochDays + static_cast<double>(wall) / 86400.0;
}

TDateTime Now() { return FromTimeT(std::time(nullptr)); }

std::time_t ToTimeT(TDateTime value) {
    std::time_t wall = static_cast<std::time_t>(std::llround((value - kUnixEpochDays) * 86400.0));
    std::tm local{};
    gmtime_r(&wall, &local); // the wall-clock fields
    return LocalToTimeT(local);
}

namespace {
std::string Format(const char* format, TDateTime value, std::tm* (*breakDown)(const std::time_t*, std::tm*)) {
    if (value == kNever) return "";
    std::time_t t = ToTimeT(value);
    std::tm fields{};
    breakDown(&t, &fields);
    char buf[128];
    // strftime returns 0 when the text would not fit in 128 bytes, which gives an empty string.
    size_t n = std::strftime(buf, sizeof buf, format, &fields);
    return std::string(buf, n);
}
} // namespace

std::string FormatDateTime(const char* format, TDateTime value) { return Format(format, value, localtime_r); }

std::string FormatDateTimeUtc(const char* format, TDateTime value) { return Format(format, value, gmtime_r); }

} // namespace tarnel
