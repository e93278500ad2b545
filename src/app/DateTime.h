#pragma once

#include <ctime>
#include <string>

namespace tarnel {

// Date and time as the store keeps them: days since 30 December 1899, local time, the fraction
// being the time of day. -1.0 stands for "never".
using TDateTime = double;

constexpr TDateTime kNever = -1.0;

TDateTime Now();
TDateTime FromTimeT(std::time_t t);  // local time
std::time_t ToTimeT(TDateTime value); // local time; value must not be kNever
// strftime over the local time of value ("" for kNever).
std::string FormatDateTime(const char* format, TDateTime value);
// The same over UTC.
std::string FormatDateTimeUtc(const char* format, TDateTime value);

} // namespace tarnel
