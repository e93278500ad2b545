#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Header texts of the message lists (subjects and senders as the overview gave them) made
// readable: encoded words decoded into UTF-8, and raw 8-bit text that is not UTF-8 read in a
// fallback charset. Built once per pass over a list (it reads the display option once).
class TListTextDecoder {
  public:
    // The fallback is the charset of the DisplayEncoding option, or windows-1252 when that is the
    // system charset (UTF-8 needs no fallback: valid UTF-8 is always taken as it is).
    TListTextDecoder();
    explicit TListTextDecoder(std::string fallbackCharset);

    // The text as it stands when it needs nothing (plain ASCII without encoded words, or valid
    // UTF-8 without them), else the decoded text, kept in buffer.
    std::string_view Decode(std::string_view raw, std::string& buffer) const;
    std::string Decode(std::string_view raw) const;
    const std::string& FallbackCharset() const { return Fallback_; }

  private:
    std::string Fallback_;
};

// The key under which the reference builder merges roots of the same subject: the decoded
// subject trimmed, one leading "re:" (any case) removed and trimmed again.
std::string_view ReplySubjectKey(std::string_view decodedSubject);

// Case-insensitive comparison of UTF-8 texts for sorting lists: ASCII letters and the common
// Latin, Greek and Cyrillic capitals fold to small letters; otherwise code point order.
int CompareTextNoCase(std::string_view a, std::string_view b);
// Appends the text's sort key: the folded code points of CompareTextNoCase written as UTF-8, so
// that comparing two keys byte by byte orders their texts as CompareTextNoCase does. A sort over
// many texts makes each key once and compares bytes.
void AppendSortKey(std::string_view text, std::string& out);

} // namespace tarnel
