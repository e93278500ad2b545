/*
 * Builds the header lines and body encodings of outgoing articles. Header values are sanitised,
 * turned into encoded words when asked and needed, and folded at blanks near 78 octets, with
 * overlong words broken. HeaderLines is the core: CustomHeaderLines and FromLines go through it or
 * through Fold directly, and Fold and SplitAtCrLf give one string per line, each continuation line
 * starting with a blank. Alongside are the other pieces an article needs: the date, group lists,
 * message IDs, a charset chosen by round-trip conversion, and quoted-printable body lines.
 */
#include "model/OutgoingHeaders.h"

#include "app/Rfc2047.h"
#include "app/TextUtils.h"
#include "model/Identities.h"

#include <array>
#include <random>

namespace tarnel {

namespace {

constexpr size_t kFoldAt = 78;
// A word longer than this is broken so that a line never exceeds kMaxLineOctets.
constexpr size_t kLongestWord = 900;

// Splits text at CR LF (what EncodeHeader folds with).
std::vector<std::string> SplitAtCrLf(std::string_view text) {
    // An empty text gives one empty line, and a text ending in CR LF gives an empty last line;
    // "a\r\n b" gives "a" and " b", with the continuation's blank kept.
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find("\r\n", start);
        lines.emplace_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    return lines;
}

// Folds "Name: value" (plain text) at blanks: a line that would pass kFoldAt octets goes on in
// a continuation line that starts with the blanks before the word. A word too long for any line
// is broken (a blank put in), and runs of blanks are kept to eight, so no line passes
// kMaxLineOctets.
std::vector<std::string> Fold(std::string_view first, std::string_view value) {
    std::vector<std::string> lines{std::string(first)};
    bool lineHasText = false;
    size_t i = 0;
    while (i < value.size()) {
        size_t w = i;
        while (w < value.size() && (value[w] == ' ' || value[w] == '\t'))
            ++w;
        size_t e = w;
        while (e < value.size() && value[e] != ' ' && value[e] != '\t')
            ++e;
        if (e - w > kLongestWord) {
            // Broken, but never inside a UTF-8 character.
            e = w + kLongestWord;
            // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands before a lead
            // byte, keeping at least one byte of the word.
            while (e > w + 1 && (static_cast<unsigned char>(value[e]) & 0xC0) == 0x80)
                --e;
        }
        std::string_view blanks = value.substr(i, std::min<size_t>(w - i, 8)), word = value.substr(w, e - w);
        if (w == i && lineHasText) blanks = " "; // the rest of a broken word
        // The first word always stays on the first line, and leading blanks of the value are
        // appended there too. A later word that would bring the line past 78 octets starts a
        // continuation line led by its own blanks, e.g. " word".
        if (!blanks.empty() && lineHasText && lines.back().size() + blanks.size() + word.size() > kFoldAt)
            lines.emplace_back(blanks);
        else
            lines.back().append(blanks);
        lines.back().append(word);
        lineHasText = true;
        i = e;
    }
    return lines;
}

// Control characters other than TAB become blanks (for values written as they are).
std::string BlankControls(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 && c != '\t') c = ' ';
    return out;
}

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Headers the builder writes itself; an extra header of one of these names would make a second.
const char* const kOwnHeaders[] = {
    "From",        "Date",    "Newsgroups", "Subject",      "Message-ID",   "References",
    "Followup-To", "Control", "User-Agent", "MIME-Version", "Content-Type", "Content-Transfer-Encoding",
    "Path",        "Lines",   "Xref",       "Cancel-Lock",  "Cancel-Key"};

// Accepts letters, digits, hyphens and single inner dots: "news.example" passes, while ".a", "a."
// and "a..b" fail.
bool IsDomainText(std::string_view d) {
    if (d.empty() || d.front() == '.' || d.back() == '.' || d.find("..") != std::string_view::npos)
        return false;
    for (char c : d)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
    return true;
}

} // namespace

std::string SanitiseHeaderValue(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

bool NeedsTransferEncoding(std::string_view line) {
    // DEL (127) alone does not make this true.
    for (unsigned char c : line)
        if (c < 32 || c > 127) return true;
    return false;
}

std::vector<std::string> HeaderLines(std::string_view name, std::string_view value, bool encode,
                                     std::string_view charset) {
    // Sanitised before either path, so no CR or LF can start a header line of its own.
    std::string clean = SanitiseHeaderValue(value);
    std::string first = std::string(name) + ": ";
    if (encode && NeedsHeaderEncoding(clean)) {
        // EncodeHeader gets the prefix length, its folded output is split at CR LF, and the "Name:
        // " prefix is then put before the first line.
        std::vector<std::string> lines = SplitAtCrLf(EncodeHeader(clean, charset, first.size()));
        lines.front().insert(0, first);
        // Words EncodeHeader leaves plain may still be long: each line is folded again.
        std::vector<std::string> out;
        // Lines within kMaxLineOctets stay as they are, even past kFoldAt. Longer ones are folded
        // again: the first after its "Name: ", the others after their leading blank.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].size() <= kMaxLineOctets) {
                out.push_back(std::move(lines[i]));
                continue;
            }
            auto folded = Fold(i == 0 ? std::string_view(first) : std::string_view(" "),
                               std::string_view(lines[i]).substr(i == 0 ? first.size() : 1));
            out.insert(out.end(), folded.begin(), folded.end());
        }
        return out;
    }
    // With encode set but nothing to encode, the value goes as it is. Without encode, controls
    // other than TAB become blanks before folding.
    if (!encode) clean = BlankControls(clean);
    return Fold(first, clean);
}

std::vector<std::string> FromLines(std::string_view displayName, std::string_view address, bool encode) {
    std::string name = Trim(SanitiseHeaderValue(displayName));
    std::string addr = SanitiseHeaderValue(address);
    if (name.empty()) return Fold("From: ", addr);
    if (encode && NeedsHeaderEncoding(name)) {
        // Encoded words may not stand inside a quoted string.
        std::vector<std::string> lines = HeaderLines("From", name, true);
        std::string tail = "<" + addr + ">";
        // When appending " <addr>" would pass kFoldAt, the address goes on a continuation line
        // instead.
        if (lines.back().size() + 1 + tail.size() > kFoldAt)
            lines.push_back(" " + tail);
        else
            lines.back() += " " + tail;
        return lines;
    }
    std::string quoted = "\"";
    // With encode set the name only reaches here when it needs no encoding, so it is used as it
    // is; otherwise controls are blanked first. A name a"b becomes "a\"b".
    for (char c : encode ? name : BlankControls(name)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += "\" <" + addr + ">";
    // Folding happens only at the blank before the address: blanks inside the quotes stay.
    std::string line = "From: " + quoted;
    if (line.size() <= kFoldAt) return {line};
    // Splits at the last " <", so the second line is the continuation " <address>".
    size_t lt = line.rfind(" <");
    return {line.substr(0, lt), line.substr(lt)};
}

std::string RfcDate(std::time_t moment) {
    struct tm t {};
    localtime_r(&moment, &t);
    // tm_gmtoff is seconds east of UTC. 3600 gives 60 minutes, written +0100; -16200 gives -270,
    // written -0430.
    long offset = t.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday % 7],
                  t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, sign,
                  offset / 60, offset % 60);
    return buf;
}

std::string NormaliseGroupList(std::string_view groups, std::string& problem) {
    problem.clear();
    std::string out;
    size_t start = 0;
    // The <= lets a trailing comma yield one last, empty name, which is dropped; " a.b, ,c.d "
    // gives "a.b,c.d". An empty or all-comma input returns an empty list with problem left empty,
    // so only problem tells a failure.
    while (start <= groups.size()) {
        size_t comma = groups.find(',', start);
        std::string name = Trim(
            groups.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!name.empty()) {
            for (unsigned char c : name)
                if (c <= ' ' || c == 127) {
                    problem = "a newsgroup name holds no blanks or control characters";
                    return {};
                }
            if (!out.empty()) out += ',';
            out += name;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

bool IsValidMessageID(std::string_view id) {
    // Five octets is the shortest possible form, "<a@b>", and the '@' must have text on both
    // sides.
    if (id.size() < 5 || id.front() != '<' || id.back() != '>' || id.size() > 250) return false;
    std::string_view inner = id.substr(1, id.size() - 2);
    size_t at = inner.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == inner.size()) return false;
    for (unsigned char c : inner)
        if (c <= ' ' || c >= 127 || c == '<' || c == '>') return false;
    return true;
}

std::string NewMessageID(std::string_view address) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::random_device random;
    std::string left;
    // Draws 26 characters from the 32-letter alphabet, 5 bits each.
    for (int i = 0; i < 26; ++i)
        left += kAlphabet[random() % 32];
    std::string domain = "tarnel.invalid";
    size_t at = address.rfind('@');
    // Uses the part after the last '@', lower-cased, only when the whole address passes
    // EMailAddressProblem and that part is domain text.
    if (at != std::string_view::npos && EMailAddressProblem(address).empty() &&
        IsDomainText(address.substr(at + 1)))
        domain = LowerCase(address.substr(at + 1));
    return "<" + left + "@" + domain + ">";
}

std::string ArticleMessageID(std::string_view first, size_t n) {
    if (n == 0 || first.empty()) return std::string(first);
    size_t at = first.rfind('@');
    if (at == std::string_view::npos) return std::string(first);
    return std::string(first.substr(0, at)) + "." + std::to_string(n) + std::string(first.substr(at));
}

std::vector<std::string> CustomHeaderLines(std::string_view headers, bool encode) {
    std::vector<std::string> out;
    // Skips lines without a colon or starting with one. Folded continuation lines are skipped as
    // well, because their name part begins with a blank.
    for (const std::string& line : SplitLines(headers)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        std::string name = line.substr(0, colon);
        bool good = true;
        for (unsigned char c : name)
            if (c <= ' ' || c >= 127) good = false;
        if (!good) continue;
        bool own = false;
        // Each name is compared with SameText against kOwnHeaders, so a header the builder writes
        // itself is never given a second time.
        for (const char* h : kOwnHeaders)
            if (SameText(name, h)) own = true;
        if (own) continue;
        std::string value = Trim(std::string_view(line).substr(colon + 1));
        if (value.empty()) continue; // an empty header is refused by servers
        auto lines = HeaderLines(name, value, encode);
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
}

TCharset ChooseCharset(int defaultEncoding, const std::vector<std::string_view>& texts) {
    bool ascii = true;
    for (std::string_view t : texts)
        for (unsigned char c : t)
            if (c > 127) ascii = false;
    // A number outside the charset table means no fixed choice, and ASCII text then takes
    // ISO-8859-1.
    const bool fixed = defaultEncoding >= 0 && defaultEncoding < CharsetCount;
    TCharset asked = fixed ? CharsetFromNumber(defaultEncoding) : TCharset::Iso8859_1;
    // Sets that write ASCII with other bytes (UCS-2, UCS-4) cannot carry an article's text.
    if (asked == TCharset::Ucs2 || asked == TCharset::Ucs4) asked = TCharset::Utf8;
    // Comes after the UCS swap, so ASCII text asked for in UCS-2 or UCS-4 still goes out as UTF-8.
    if (ascii) return asked;
    // A charset holds the texts when converting there and back gives the same UTF-8. Invalid UTF-8
    // is sanitised first so that both sides of the comparison start from valid text.
    auto lossless = [&](TCharset c) {
        if (c == TCharset::Utf8) return true;
        for (std::string_view t : texts) {
            std::string valid = IsValidUtf8(t) ? std::string(t) : SanitiseUtf8(t);
            std::string there = ConvertCharset(valid, "UTF-8", c);
            if (ConvertCharset(there, CharsetName(c), TCharset::Utf8) != valid) return false;
        }
        return true;
    };
    if (fixed) return lossless(asked) ? asked : TCharset::Utf8;
    // With no fixed choice, the ISO-8859 sets are tried in number order from 1 to 10. The first
    // lossless one wins, and UTF-8 is used when none is.
    for (int n = CharsetNumber(TCharset::Iso8859_1); n <= CharsetNumber(TCharset::Iso8859_10); ++n)
        if (lossless(CharsetFromNumber(n))) return CharsetFromNumber(n);
    return TCharset::Utf8;
}

void QuotedPrintableLines(std::string_view line, std::vector<std::string>& out) {
    static const char kHex[] = "0123456789ABCDEF";
    constexpr size_t kMax = 76;
    std::string current;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        std::array<char, 3> token{};
        size_t n = 1;
        // A blank is escaped only as the last byte of the line. TAB, DEL and every byte above DEL
        // are escaped as well.
        if (c == '=' || c < 32 || c >= 127 || (last && c == ' ')) {
            token = {'=', kHex[c >> 4], kHex[c & 15]};
            n = 3;
        } else {
            token[0] = static_cast<char>(c);
        }
        // Room for the token and, unless it ends the line, a soft break after it.
        if (current.size() + n + (last ? 0 : 1) > kMax) {
            // With 75 characters taken, a plain character that does not end the line needs 77, so
            // "=" closes the line at 76 and the character starts the next one.
            current += '=';
            out.push_back(std::move(current));
            current.clear();
        }
        current.append(token.data(), n);
    }
    // Pushed even when empty, so an empty input line still gives one output line.
    out.push_back(std::move(current));
}

} // namespace tarnel
