#pragma once

#include "app/Exceptions.h"

#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace tarnel {

TARNEL_EXCEPTION(EUUError, Exception)

// Uuencoding of a stream into "begin" ... "end" text and back.
class TUUCode {
  public:
    // Called once per encoded line / decoded data line with the source position in percent.
    std::function<void(int percent)> OnEncode;
    std::function<void(int percent)> OnDecode;

    // Writes "begin <mode> <name>", the data lines, "`" and "end", each ended by CR LF. The mode
    // is 444 when the file fileName exists and is read-only, otherwise 644; the begin line
    // carries the bare name of fileName.
    void Encode(std::istream& source, std::ostream& dest, const std::string& fileName);
    // Decodes the first uuencoded block of source. When the begin line gives the mode 444 and
    // destFileName is not empty, that file is made read-only afterwards.
    void Decode(std::istream& source, std::ostream& dest, const std::string& destFileName = "");
};

// MIME Base64: lines of 76 characters ended by CR LF; the final line has no line break.
void Base64Encode(std::istream& source, std::ostream& dest);
// Every character outside the alphabet is skipped; a trailing group of 2 or 3 characters gives 1 or 2 bytes.
void Base64Decode(std::istream& source, std::ostream& dest);

} // namespace tarnel
