#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Base64 with the alphabet of RFC 4648, as MIME bodies (RFC 2045) and encoded words (RFC 2047)
// use it. Every Base64 of the program goes through these: encoding by OpenSSL, decoding here
// (OpenSSL's decoder refuses what articles carry: junk between the lines, missing padding).

namespace tarnel {

// One of the 64 characters of the alphabet ("=" is not).
bool IsBase64Char(char c);

// The bytes as one run of groups of four characters, the last padded with "=".
std::string Base64Encode(std::string_view bytes);
// MIME body lines appended to out: every 57 bytes give a line of 76 characters, each line
// (the last, shorter one too) ended by CR LF. Nothing for no bytes.
void AppendBase64Lines(std::string_view bytes, std::string& out);

// Strict decoding, for the text of an encoded word: nothing but the alphabet, then at most two
// "=" that fill the last group to four characters; a missing padding is forgiven, a length no
// encoder makes (one character in the last group) is not. nullopt for anything else.
std::optional<std::string> Base64DecodeStrict(std::string_view text);

// Lenient decoding of text given in pieces of any size (a MIME body a line or a block at a time):
// - characters outside the alphabet (line breaks, blanks, any junk) are skipped;
// - the data ends at an "=" that follows two or three characters of a group: the group gives its
//   one or two bytes, and everything after it is passed over (a signature or a list footer);
// - data that stops inside a group without padding is decoded as far as it goes by Finish.
class TBase64Decoder {
  public:
    void Feed(std::string_view text, std::string& out);
    // Ends the data: a last group of 2 or 3 characters gives 1 or 2 bytes.
    void Finish(std::string& out);
    // The data ended with a whole group, or a partial one closed by "=" padding.
    bool Complete() const { return Pending_ == 0 || Ended_; }

  private:
    uint32_t Acc_ = 0;
    unsigned Pending_ = 0; // characters of the group read so far
    bool Ended_ = false;   // padding closed the data
};

} // namespace tarnel
