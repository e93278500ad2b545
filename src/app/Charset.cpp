/*
 * Converts text between character sets by way of UTF-8, using iconv and a built-in Kamenicky
 * table. A name is resolved once per thread into a TResolved: a numbered set through the alias
 * map, an extra alias, or any plausible name iconv can open. Convert copies the text when both
 * sides resolve to one set, or when pure ASCII passes between two sets that write ASCII as itself.
 * Otherwise it decodes to UTF-8 with DecodeToUtf8 and, for any other target, encodes again with
 * EncodeFromUtf8. RunIconv does the byte work for both, replacing rejected input rather than
 * failing, and every per-thread cache is kept small by clearing it when it grows.
 */
#include "app/Charset.h"

#include "app/CharsetTables.h"
#include "app/Log.h"
#include "app/TextUtils.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <unordered_map>

namespace tarnel {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
// iconv_open's failure value; the cache stores it too, so a pair of names iconv cannot open is not
// retried until the cache is cleared.
const iconv_t NoIconv = reinterpret_cast<iconv_t>(-1);

// A set as the converter sees it: the iconv name (upper case; "CP895" is our own table) and
// its number when it has one.
struct TResolved {
    std::string Iconv;
    int Number = -1;
};

// Open descriptors of this thread, keyed "to\nfrom". iconv_t is not thread-safe, so each
// thread keeps its own; failures are remembered too.
class TIconvCache {
  public:
    ~TIconvCache() { Clear(); }
    // Looks the pair up under to, newline, from; a miss opens a descriptor and stores whatever
    // iconv_open returned, NoIconv included.
    iconv_t Get(const std::string& to, const std::string& from) {
        std::string key = to + '\n' + from;
        auto it = Map_.find(key);
        if (it != Map_.end()) return it->second;
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        Map_.emplace(std::move(key), cd);
        return cd;
    }
    // Called between conversions only, so no descriptor in use is closed.
    void Limit() {
        // Above 64 entries every descriptor is closed and the map emptied at once; later Get calls
        // open them again.
        if (Map_.size() > 64) Clear();
    }

  private:
    void Clear() {
        for (auto& [key, cd] : Map_)
            if (cd != NoIconv) iconv_close(cd);
        Map_.clear();
    }
    std::unordered_map<std::string, iconv_t> Map_;
};

// thread_local, so each thread's conversions use only its own descriptors and caches, without
// locking.
thread_local TIconvCache Descriptors;
// Keyed by the name exactly as given, untrimmed; a nullopt result is cached too, so an unknown
// name is not looked up again.
thread_local std::unordered_map<std::string, std::optional<TResolved>> Resolved;
thread_local std::unordered_map<std::string, bool> AsciiTransparent;

// Upper-case letters and digits only: the form aliases are compared in.
std::string AliasKey(std::string_view name) {
    // "iso-8859-1" and "ISO_8859 1" both give "ISO88591"; every byte other than an ASCII letter or
    // digit is dropped.
    std::string key;
    for (char c : name) {
        if (c >= 'a' && c <= 'z')
            key += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            key += c;
    }
    return key;
}

const std::unordered_map<std::string, int>& NumberedAliases() {
    // Built on first use; a function-local static is initialised only once, even when several
    // threads call at the same time.
    static const std::unordered_map<std::string, int> map = [] {
        std::unordered_map<std::string, int> m;
        for (int i = 0; i < CharsetCount; ++i) {
            std::string_view list = NumberedSets[i].Aliases;
            size_t pos = 0;
            while (pos < list.size()) {
                size_t end = list.find(' ', pos);
                if (end == std::string_view::npos) end = list.size();
                // emplace keeps the first entry, so an alias key listed for two sets maps to the
                // lower number; empty pieces from doubled blanks are skipped by end > pos.
                if (end > pos) m.emplace(std::string(list.substr(pos, end - pos)), i);
                pos = end + 1;
            }
            m.emplace(AliasKey(NumberedSets[i].Name), i);
        }
        return m;
    }();
    return map;
}

// Names handed to iconv come from articles: letters, digits and a little punctuation only, so
// nothing like "//IGNORE" or a path can reach it.
bool PlausibleIconvName(std::string_view name) {
    if (name.empty() || name.size() > 48) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || std::strchr("-_.:()+", c))) return false;
    return true;
}

std::optional<TResolved> ResolveUncached(std::string_view name) {
    std::string trimmed = Trim(name);
    // A name in double quotes is unwrapped and trimmed again, so blanks just inside the quotes do
    // not matter.
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        trimmed = Trim(trimmed.substr(1, trimmed.size() - 2));
    // Numbered sets are tried first, then the extra aliases by key, and only then iconv, so a name
    // found in both tables resolves to the numbered set.
    if (auto set = FindCharset(trimmed)) {
        int n = CharsetNumber(*set);
        return TResolved{NumberedSets[n].Iconv, n};
    }
    std::string key = AliasKey(trimmed);
    for (const auto& extra : ExtraAliases)
        if (key == extra.Key) return TResolved{extra.Iconv, -1};
    if (!PlausibleIconvName(trimmed)) return std::nullopt;
    std::string upper = UpperCase(trimmed);
    // A test open to UTF-8 decides, and the descriptor stays in Descriptors for the conversion
    // that follows; upper-casing makes "shift_jis" and "Shift_JIS" share one cache entry.
    if (Descriptors.Get("UTF-8", upper) == NoIconv) return std::nullopt;
    return TResolved{upper, -1};
}

// Returns a reference into Resolved: inserting keeps earlier references, but the clearing below
// drops all of them, so a caller must copy a result before resolving another name.
const std::optional<TResolved>& Resolve(std::string_view name) {
    std::string key(name);
    auto it = Resolved.find(key);
    if (it != Resolved.end()) return it->second;
    if (Resolved.size() > 256) Resolved.clear(); // names come from articles: keep the cache bounded
    return Resolved.emplace(std::move(key), ResolveUncached(name)).first->second;
}

// Length of the valid UTF-8 sequence at p, or 0 when none starts there; n must be at least 1. C2
// A9 gives 2; C0 80, E0 80 80, ED A0 80 and any lead of F5 or above give 0.
size_t Utf8Length(const unsigned char* p, size_t n) {
    auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    if (c < 0xC2) return 0;
    if (c < 0xE0) return n >= 2 && cont(p[1]) ? 2 : 0;
    if (c < 0xF0) {
        if (n < 3 || !cont(p[1]) || !cont(p[2])) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0; // surrogate
        return 3;
    }
    if (c < 0xF5) {
        if (n < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (c == 0xF4 && p[1] >= 0x90) return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

// U+00E9 gives C3 A9 and U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Runs one conversion. Input iconv rejects gets `replacement` (the encoder's shift state is
// reset first, so the replacement is read as plain text) and is skipped: one byte, or one
// character when the input is valid UTF-8. Returns how many replacements were made.
size_t RunIconv(iconv_t cd, std::string_view in, std::string& out, std::string_view replacement,
                bool utf8Input) {
    // Descriptors are reused from the cache, so the shift state a previous conversion left behind
    // is reset first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // 10 input bytes get 36 bytes of room; E2BIG below doubles it as often as needed.
    out.resize(in.size() * 2 + 16); // room for most single-byte text decoded to UTF-8
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t used = 0;
    size_t replaced = 0;
    // One iconv call: returns errno on failure and 0 otherwise, and moves used past whatever was
    // written, failure or not.
    auto step = [&](char** ip, size_t* il) {
        char* outp = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t r = iconv(cd, ip, il, &outp, &outLeft);
        int err = errno;
        used = outp - out.data();
        return r == static_cast<size_t>(-1) ? err : 0;
    };
    auto grow = [&](size_t need) {
        if (out.size() - used < need) out.resize(out.size() * 2 + need);
    };
    // Null input asks iconv for the bytes that return to the initial shift state, growing the
    // buffer until they fit.
    auto flush = [&] {
        while (step(nullptr, nullptr) == E2BIG)
            out.resize(out.size() * 2 + 64);
    };
    for (;;) {
        int err = step(&inp, &inLeft);
        if (err == 0) break;
        if (err == E2BIG) {
            out.resize(out.size() * 2 + 64);
            continue;
        }
        // Back to the initial shift state before writing plain replacement bytes.
        flush();
        grow(replacement.size());
        std::memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        ++replaced;
        // EINVAL or any other error ends the loop after one replacement, and the input still left
        // is dropped.
        if (err != EILSEQ) break; // EINVAL: truncated sequence at the end
        size_t skip = 1;
        // With UTF-8 input a whole valid character the target cannot hold is skipped: "€" (E2 82
        // AC) into ISO-8859-1 fails once, skips 3 bytes and gives one replacement. An invalid byte
        // gives length 0 and is skipped alone.
        if (utf8Input) skip = std::max<size_t>(1, Utf8Length(reinterpret_cast<unsigned char*>(inp), inLeft));
        skip = std::min(skip, inLeft);
        inp += skip;
        inLeft -= skip;
    }
    flush();
    out.resize(used);
    return replaced;
}

// ISO-2022-JP rewritten as EUC-JP, so the Microsoft variant of EUC-JP can read the NEC and IBM
// extension rows that many Japanese mailers put into ISO-2022-JP (the numero sign, circled digits).
std::string Iso2022JpToEucJp(std::string_view in) {
    enum { Ascii, Jis0208, Jis0212, Katakana } mode = Ascii;
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned char c = in[i];
        if (c == 0x1B) {
            std::string_view rest = in.substr(i + 1);
            // i is moved to the last byte of the escape, and the loop's ++i steps past it.
            if (rest.starts_with("(B") || rest.starts_with("(J"))
                mode = Ascii, i += 2;
            else if (rest.starts_with("$@") || rest.starts_with("$B"))
                mode = Jis0208, i += 2;
            else if (rest.starts_with("$(D"))
                mode = Jis0212, i += 3;
            else if (rest.starts_with("(I"))
                mode = Katakana, i += 2;
            else
                out += static_cast<char>(c);
            continue;
        }
        // SO and SI switch to katakana and back. Controls, blanks, bytes above 0x7E and everything
        // in ASCII mode pass through; a katakana byte becomes 0x8E and the byte with its high bit
        // set, so 0x31 gives 8E B1.
        if (c == 0x0E)
            mode = Katakana;
        else if (c == 0x0F)
            mode = Ascii;
        else if (c < 0x21 || c > 0x7E || mode == Ascii)
            out += static_cast<char>(c);
        else if (mode == Katakana)
            out += '\x8E', out += static_cast<char>(c | 0x80);
        else if (i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) >= 0x21 &&
                 static_cast<unsigned char>(in[i + 1]) <= 0x7E) {
            // Each byte of the pair gets its high bit set, so 30 21 gives B0 A1; JIS X 0212 pairs
            // get a leading 0x8F.
            if (mode == Jis0212) out += '\x8F';
            out += static_cast<char>(c | 0x80);
            out += static_cast<char>(in[++i] | 0x80);
        } else {
            // A first byte without a valid second one is copied unchanged.
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string DecodeToUtf8(std::string_view text, const TResolved& from) {
    const std::string& name = from.Iconv;
    // UTF-8 is only checked and repaired, and CP895 goes through the built-in table a byte at a
    // time; every other set goes to iconv.
    if (name == "UTF-8") return SanitiseUtf8(text);
    if (name == "CP895") {
        std::string out;
        out.reserve(text.size() * 2);
        for (unsigned char c : text)
            AppendUtf8(out, c < 0x80 ? c : KamenickyHigh[c - 0x80]);
        return out;
    }
    std::string iconvName = name;
    // UCS-2 and UCS-4 are big-endian unless a byte-order mark says otherwise.
    if (name == "UCS-2BE" && text.starts_with("\xFF\xFE"))
        iconvName = "UCS-2LE", text.remove_prefix(2);
    else if (name == "UCS-2BE" && text.starts_with("\xFE\xFF"))
        text.remove_prefix(2);
    else if (name == "UCS-4BE" && text.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        iconvName = "UCS-4LE", text.remove_prefix(4);
    else if (name == "UCS-4BE" && text.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        text.remove_prefix(4);

    // After a byte-order mark the descriptor matches the order it names: FF FE 41 00 as UCS-2BE is
    // read as UCS-2LE from 41 00, giving "A".
    iconv_t cd = Descriptors.Get("UTF-8", iconvName);
    // When iconv cannot open the set, the text is treated as UTF-8 and repaired.
    if (cd == NoIconv) return SanitiseUtf8(text);
    std::string out;
    size_t bad = RunIconv(cd, text, out, Replacement, false);
    // The EUC-JP-MS pass replaces the first result only when it makes fewer replacements: 3 at
    // first and 0 on the retry keeps the retry.
    if (bad > 0 && name == "ISO-2022-JP") {
        iconv_t ms = Descriptors.Get("UTF-8", "EUC-JP-MS");
        std::string retry;
        if (ms != NoIconv && RunIconv(ms, Iso2022JpToEucJp(text), retry, Replacement, false) < bad)
            out = std::move(retry);
    }
    return out;
}

// "?" as the target writes it.
std::string QuestionMark(iconv_t cd) {
    // A byte-order mark in front of the result is cut off, but only when something follows it; an
    // empty result falls back to a plain "?".
    std::string q;
    RunIconv(cd, "?", q, "", true);
    for (std::string_view bom : {std::string_view("\xFE\xFF"), std::string_view("\xFF\xFE"),
                                 std::string_view("\0\0\xFE\xFF", 4), std::string_view("\xFF\xFE\0\0", 4)})
        if (q.size() > bom.size() && q.starts_with(bom)) return q.substr(bom.size());
    return q.empty() ? "?" : q;
}

bool IsAsciiTransparent(const TResolved& set);

std::string EncodeFromUtf8(std::string_view utf8, const TResolved& to) {
    const std::string& name = to.Iconv;
    if (name == "UTF-8") return std::string(utf8);
    if (name == "CP895") {
        std::string out;
        out.reserve(utf8.size());
        auto p = reinterpret_cast<const unsigned char*>(utf8.data());
        for (size_t i = 0; i < utf8.size();) {
            // An invalid byte counts as length 1 and is taken as its own value, so a byte of 0x80
            // or above goes to KamenickyByte.
            size_t len = std::max<size_t>(1, Utf8Length(p + i, utf8.size() - i));
            char32_t cp = p[i];
            if (len > 1) {
                // The lead byte keeps its low 7 - len bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
                cp = p[i] & (0xFF >> (len + 1));
                for (size_t k = 1; k < len; ++k)
                    cp = (cp << 6) | (p[i + k] & 0x3F);
            }
            out += static_cast<char>(cp < 0x80 ? cp : KamenickyByte(cp));
            i += len;
        }
        return out;
    }
    iconv_t cd = Descriptors.Get(name, "UTF-8");
    if (cd == NoIconv) return std::string(utf8);
    // A set that writes ASCII as itself takes the single byte "?"; any other target is asked how
    // it writes "?", so a multibyte target gets its own form of it.
    std::string replacement = IsAsciiTransparent(to) ? "?" : QuestionMark(cd);
    std::string out;
    RunIconv(cd, utf8, out, replacement, true);
    return out;
}

// True when the set writes each of the characters 1..127 as that single byte, both ways, with
// no sequence of them taken as a shift.
bool IsAsciiTransparent(const TResolved& set) {
    // UTF-8 and CP895 pass without a test; any other set is tested once per thread, and the answer
    // is cached by iconv name.
    if (set.Iconv == "UTF-8" || set.Iconv == "CP895") return true;
    auto it = AsciiTransparent.find(set.Iconv);
    if (it != AsciiTransparent.end()) return it->second;
    std::string probe;
    // Bytes 1..127 only; zero is left out, and Convert never takes the shortcut for text that
    // holds a zero byte.
    for (int c = 1; c < 128; ++c)
        probe += static_cast<char>(c);
    // What the shifting sets (ISO-2022-*, UTF-7, HZ) would read as a shift.
    probe += "\x1B$B!!\x1B(B +- ~{!!~} \x1B$)C\x0E!!\x0F \x1B$)A\x0E!!\x0F";
    bool same = false;
    iconv_t in = Descriptors.Get("UTF-8", set.Iconv);
    iconv_t out = Descriptors.Get(set.Iconv, "UTF-8");
    if (in != NoIconv && out != NoIconv) {
        std::string decoded, encoded;
        // Both directions must give back the probe byte for byte with no replacements; a set iconv
        // cannot open either way counts as not transparent.
        same = RunIconv(in, probe, decoded, "", false) == 0 && decoded == probe &&
               RunIconv(out, probe, encoded, "", true) == 0 && encoded == probe;
    }
    AsciiTransparent.emplace(set.Iconv, same);
    return same;
}

bool HasHighOrZeroByte(std::string_view text) {
    for (unsigned char c : text)
        if (c > 127 || c == 0) return true;
    return false;
}

std::string Convert(std::string_view text, const TResolved& from, const TResolved& to) {
    // Called before any descriptor is fetched for this conversion, so clearing closes none that is
    // about to be used.
    Descriptors.Limit();
    // Different names that resolve to one iconv name, such as an alias and the set's own name, end
    // up here and are copied, with UTF-8 still repaired.
    if (from.Iconv == to.Iconv) {
        if (from.Iconv == "UTF-8" && !IsValidUtf8(text)) return SanitiseUtf8(text);
        return std::string(text);
    }
    // Pure ASCII between two transparent sets would come out unchanged, so iconv is not called.
    if (!HasHighOrZeroByte(text) && IsAsciiTransparent(from) && IsAsciiTransparent(to))
        return std::string(text);
    if (to.Iconv == "UTF-8") return DecodeToUtf8(text, from);
    // Any other pair goes through UTF-8: invalid source bytes become U+FFFD first, and the encoder
    // then writes "?" for characters the target cannot hold.
    return EncodeFromUtf8(DecodeToUtf8(text, from), to);
}

} // namespace

TCharset SystemCharset() {
    WriteLog(CharsetName(TCharset::Utf8));
    return TCharset::Utf8;
}

TCharset CharsetFromNumber(int number) {
    // 1..28 map straight onto the enum; 0, negatives and 29 or more give ISO-8859-1.
    if (number >= 1 && number < CharsetCount) return static_cast<TCharset>(number);
    return TCharset::Iso8859_1;
}

std::string_view CharsetName(TCharset charset) {
    int n = CharsetNumber(charset);
    return n >= 0 && n < CharsetCount ? NumberedSets[n].Name : NumberedSets[0].Name;
}

std::optional<TCharset> FindCharset(std::string_view name) {
    const auto& map = NumberedAliases();
    // Looked up by AliasKey, so letter case, blanks and punctuation do not matter.
    auto it = map.find(AliasKey(name));
    if (it == map.end()) return std::nullopt;
    return static_cast<TCharset>(it->second);
}

bool IsKnownCharset(std::string_view name) {
    // Resolving caches the answer and may open an iconv descriptor as its test.
    return Resolve(name).has_value();
}

std::string NormaliseCharsetName(std::string_view name) {
    if (auto set = FindCharset(name)) return std::string(CharsetName(*set));
    return UpperCase(Trim(name));
}

std::string ConvertCharset(std::string_view text, std::string_view fromName, TCharset target) {
    return ConvertCharset(text, fromName, CharsetName(target));
}

std::string ConvertCharset(std::string_view text, std::string_view fromName, std::string_view targetName) {
    // from is copied because resolving the target can clear Resolved and drop the first reference.
    std::optional<TResolved> from = Resolve(fromName);
    const std::optional<TResolved>& to = Resolve(targetName);
    if (!from || !to) return std::string(text);
    return Convert(text, *from, *to);
}

std::string ConvertToSystemCharset(std::string_view text, std::string_view fromName) {
    return ConvertCharset(text, fromName, SystemCharset());
}

bool IsValidUtf8(std::string_view text) {
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t len = Utf8Length(p + i, text.size() - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string SanitiseUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        // "A" followed by a lone C3 gives "A" and EF BF BD: the cut-off lead byte is replaced on
        // its own, and the next byte is tried afresh.
        size_t len = Utf8Length(p + i, text.size() - i);
        if (len == 0) {
            out += Replacement;
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

} // namespace tarnel
