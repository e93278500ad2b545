#pragma once

#include "app/Exceptions.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace tarnel {

TARNEL_EXCEPTION(EUUError, Exception)

// What a decoder gave: the bytes written, and whether the data came to its proper end (a
// uuencoded block to its "end" line, Base64 data to the end of a group).
struct TCodecResult {
    int64_t Bytes = 0;
    bool Complete = false;
};

// Uudecoding one line at a time (lines without their line breaks): lines before the one holding
// "begin" are passed over, and decoding stops at a line of length 0 ("`" or blank) or one that
// starts with "end". Lines are read as far as their 80th character.
class TUULineDecoder {
  public:
    // Decodes one line, appending to out; false once the block has ended.
    bool Line(std::string_view line, std::string& out);
    bool Begun() const { return Begun_; }
    // Stopped at a line of length 0 or "end" after the begin line.
    bool Complete() const { return Begun_ && Ended_; }
    // The mode of the begin line (its characters 7 to 9).
    const std::string& Mode() const { return Mode_; }

  private:
    bool Begun_ = false;
    bool Ended_ = false;
    std::string Mode_;
};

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
    // destFileName is not empty, that file is made read-only afterwards. A block cut off before
    // its end is decoded as far as it goes and reported incomplete.
    TCodecResult Decode(std::istream& source, std::ostream& dest, const std::string& destFileName = "");
};

// MIME Base64 of a stream (see app/Base64.h): lines of 76 characters ended by CR LF; the final line
// has no line break.
void Base64Encode(std::istream& source, std::ostream& dest);
// A stream decoded by TBase64Decoder: every character outside the alphabet is skipped, the data ends
// at its "=" padding, and a trailing group of 2 or 3 characters gives 1 or 2 bytes. Incomplete when
// the data ends inside a group that no "=" closes.
TCodecResult Base64Decode(std::istream& source, std::ostream& dest);

} // namespace tarnel
