/*
 * Parses MIME header fields into the values the MIME parser uses. TMimeHeaders takes a header
 * block a line at a time and keeps the first Content-Type, Content-Transfer-Encoding and
 * Content-Disposition, unfolded and capped at kMaxFieldValue. TMimeValue splits such a value into
 * its lower-case main value and its parameters: RawParams reads the pairs as written, then the
 * constructor joins RFC 2231 sections and converts their charset. MimeFileName and
 * MimeEncodingName read these results, and HeaderFieldValues collects every field of one name.
 */
#include "content/MimeHeader.h"

#include "app/Charset.h"
#include "app/Rfc2047.h"
#include "app/TextUtils.h"
#include "content/ArticleReader.h"

#include <algorithm>
#include <map>

namespace tarnel {

namespace {

// A kept field value is cut here: a header folded over a megabyte of lines stays small.
constexpr size_t kMaxFieldValue = 64 * 1024;
// RFC 2231 sections of one parameter beyond this number are ignored.
constexpr int kMaxSections = 1000;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "Name: value" or the obsolete "Name : value": the name and the value after the colon.
bool SplitField(std::string_view line, std::string_view& name, std::string_view& value) {
    // A line that starts with a blank or a colon has no name and fails, as does a name that is not
    // followed (after blanks) by a colon. The value keeps its leading blank: "Subject : hi" gives
    // "Subject" and " hi".
    size_t i = 0;
    while (i < line.size() && IsTokenChar(line[i]))
        ++i;
    if (i == 0) return false;
    name = line.substr(0, i);
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i == line.size() || line[i] != ':') return false;
    value = line.substr(i + 1);
    return true;
}

void AppendCapped(std::string& to, std::string_view what) {
    // Once the cap is reached, further text is dropped. substr clamps, so a 70,000-byte append to
    // an empty string keeps the first 65,536 bytes.
    if (to.size() >= kMaxFieldValue) return;
    to.append(what.substr(0, kMaxFieldValue - to.size()));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = -1, lo = -1;
        // An escape needs two more characters. "%4" at the end and "%zz" stay as written, while
        // "%41b" gives "Ab".
        if (s[i] == '%' && i + 2 < s.size()) {
            hi = HexValue(s[i + 1]);
            lo = HexValue(s[i + 2]);
        }
        if (hi < 0 || lo < 0) {
            r.push_back(s[i]);
            continue;
        }
        r.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return r;
}

// One "name=value" as written, before RFC 2231 sections are put together.
struct TRawParam {
    std::string Name; // lower case, with its section marks
    std::string Value;
};

std::vector<TRawParam> RawParams(std::string_view s) {
    std::vector<TRawParam> params;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        // Separators, blanks and line breaks between parameters are skipped. A name without '=' is
        // passed over up to the next ';', and a pair with an empty name such as "=x" is dropped.
        while (i < n && (s[i] == ';' || IsBlank(s[i]) || s[i] == '\r' || s[i] == '\n'))
            ++i;
        size_t nameStart = i;
        while (i < n && s[i] != '=' && s[i] != ';')
            ++i;
        if (i >= n || s[i] != '=') continue; // a parameter without a value
        std::string name = LowerCase(TrimView(s.substr(nameStart, i - nameStart)));
        ++i;
        while (i < n && IsBlank(s[i]))
            ++i;
        std::string value;
        if (i < n && s[i] == '"') {
            // A backslash quotes a quote or a backslash; before anything else it is itself (names
            // such as "C:\TEMP\x.png" are written unescaped).
            for (++i; i < n && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < n && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
                value.push_back(s[i]);
            }
            // Anything between the closing quote and the next ";" is left out.
            while (i < n && s[i] != ';')
                ++i;
        } else {
            size_t start = i;
            while (i < n && s[i] != ';')
                ++i;
            value = TrimView(s.substr(start, i - start));
        }
        if (!name.empty()) params.push_back({std::move(name), std::move(value)});
    }
    return params;
}

// The parts of an RFC 2231 name: "title*1*" is base "title", section 1, extended.
struct TSectionName {
    std::string Base;
    int Section = -1; // -1: the name has no section mark
    bool Extended = false;
};

TSectionName SectionName(const std::string& name) {
    TSectionName r;
    size_t star = name.find('*');
    if (star == std::string::npos) {
        r.Base = name;
        return r;
    }
    r.Base = name.substr(0, star);
    std::string_view rest = std::string_view(name).substr(star + 1);
    if (rest.empty()) { // "name*": one extended value
        r.Section = 0;
        r.Extended = true;
        return r;
    }
    if (rest.back() == '*') {
        r.Extended = true;
        rest.remove_suffix(1);
    }
    // A section mark is one to four digits, so std::stoi sees at most 9999. "title*x",
    // "title*12345" and "title**" stay whole names with Section -1.
    if (rest.empty() || rest.size() > 4 || rest.find_first_not_of("0123456789") != std::string_view::npos) {
        r.Base = name; // not a section mark: an odd name, taken as it stands
        r.Extended = false;
        return r;
    }
    r.Section = std::stoi(std::string(rest));
    return r;
}

} // namespace

TMimeValue::TMimeValue(std::string_view field) {
    size_t semi = field.find(';');
    Value_ = LowerCase(TrimView(field.substr(0, semi)));
    if (semi == std::string_view::npos) return;
    std::vector<TRawParam> raw = RawParams(field.substr(semi + 1));

    // Parameters in order of their first appearance; RFC 2231 sections gathered by their base name.
    struct TGathered {
        std::string Plain;
        bool HasPlain = false;
        std::map<int, std::pair<std::string, bool>> Sections;
    };
    std::vector<std::string> order;
    std::map<std::string, TGathered> byName;
    // Within one base name, the first plain value and the first of each section number are kept
    // and later duplicates are ignored. Section numbers from kMaxSections up are dropped.
    for (TRawParam& p : raw) {
        TSectionName s = SectionName(p.Name);
        auto [it, added] = byName.try_emplace(s.Base);
        if (added) order.push_back(s.Base);
        TGathered& g = it->second;
        if (s.Section < 0) {
            if (!g.HasPlain) g.Plain = std::move(p.Value);
            g.HasPlain = true;
        } else if (s.Section < kMaxSections) {
            g.Sections.try_emplace(s.Section, std::move(p.Value), s.Extended);
        }
    }
    for (const std::string& name : order) {
        TGathered& g = byName[name];
        TMimeParam param;
        param.Name = name;
        // Without a section 0, the sections are ignored and the plain value is used; a name with
        // neither yields no parameter. With a section 0, the sections win and any plain value is
        // discarded.
        if (g.Sections.empty() || g.Sections.begin()->first != 0) {
            if (!g.HasPlain) continue;
            param.Value = std::move(g.Plain);
            Params_.push_back(std::move(param));
            continue;
        }
        std::string charset;
        std::string joined;
        int next = 0;
        // Example: "t*0*=utf-8''a%20b" and "t*1=c" give "a bc"; a section 2 that follows a missing
        // section 1 is left out.
        for (auto& [number, section] : g.Sections) {
            if (number != next) break; // a missing section ends the value
            ++next;
            std::string_view text = section.first;
            if (section.second) {
                param.Extended = true;
                if (number == 0) {
                    // charset'language'value
                    size_t q1 = text.find('\'');
                    // Only section 0 carries charset'language'. If its second quote is missing,
                    // the whole text is percent-decoded and no charset is applied.
                    size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
                    if (q2 != std::string_view::npos) {
                        charset = Trim(text.substr(0, q1));
                        text = text.substr(q2 + 1);
                    }
                }
                joined += PercentDecoded(text);
            } else {
                joined.append(text);
            }
        }
        // Conversion needs a known charset from section 0; otherwise the joined bytes are kept as
        // they are, still marked Extended.
        if (param.Extended && !charset.empty() && IsKnownCharset(charset))
            joined = ConvertCharset(joined, charset, TCharset::Utf8);
        param.Value = std::move(joined);
        Params_.push_back(std::move(param));
    }
}

// Names are unique after gathering, so the first match is the only one. The caller must give the
// name in lower case.
const TMimeParam* TMimeValue::Param(std::string_view name) const {
    for (const TMimeParam& p : Params_)
        if (p.Name == name) return &p;
    return nullptr;
}

TMimeHeaders TMimeHeaders::Parse(std::string_view block) {
    TMimeHeaders h;
    TLineSplitter split;
    // The result of Line is ignored here, so lines that are not header lines are skipped and the
    // lines after them are still read.
    auto line = [&](std::string_view l) { h.Line(l); };
    split.Feed(block, line);
    split.Finish(line);
    return h;
}

std::string* TMimeHeaders::ValueOf(TField f) {
    switch (f) {
    case TField::Type:
        return &Type_;
    case TField::Encoding:
        return &Encoding_;
    case TField::Disposition:
        return &Disposition_;
    default:
        return nullptr;
    }
}

std::string* TMimeHeaders::FieldOf(TField f) {
    switch (f) {
    case TField::Type:
        return &TypeField_;
    case TField::Encoding:
        return &EncodingField_;
    default:
        return nullptr;
    }
}

bool TMimeHeaders::Line(std::string_view line) {
    auto append = [&](std::string_view text) {
        // Continuation text of a field that was passed over (another name, or a repeat) is dropped
        // along with that field.
        if (!LastTaken_) return;
        if (std::string* v = ValueOf(Last_)) AppendCapped(*v, text);
        if (std::string* f = FieldOf(Last_)) AppendCapped(*f, text);
    };
    auto accepted = [&] {
        ++Lines_;
        std::string_view t = TrimView(line);
        LastEndsInSemicolon_ = !t.empty() && t.back() == ';';
        return true;
    };
    if (!line.empty() && IsBlank(line[0])) {
        // A folded line: its line break goes, its blanks stay.
        append(line);
        return accepted();
    }
    std::string_view name, value;
    if (SplitField(line, name, value)) {
        TField f = TField::Other;
        if (SameText(name, "content-type"))
            f = TField::Type;
        else if (SameText(name, "content-transfer-encoding"))
            f = TField::Encoding;
        else if (SameText(name, "content-disposition"))
            f = TField::Disposition;
        // Last_ is set for every field, Other included, so the fold of an unknown field is never
        // appended to the field before it.
        Last_ = f;
        // The first field of each name counts; a repeated one is passed over.
        const size_t slot = static_cast<size_t>(f);
        LastTaken_ = f != TField::Other && !Seen_[slot];
        if (LastTaken_) {
            Seen_[slot] = true;
            AppendCapped(*ValueOf(f), value);
            if (std::string* whole = FieldOf(f)) AppendCapped(*whole, line);
        }
        return accepted();
    }
    // A parameter list that goes on in a line without the leading blank.
    if (Last_ != TField::None && LastEndsInSemicolon_) {
        append(" ");
        append(line);
        return accepted();
    }
    return false;
}

bool IsMimeContentField(std::string_view line) {
    std::string_view name, value;
    return StartsText("content-", line) && SplitField(line, name, value);
}

std::vector<std::string> HeaderFieldValues(std::string_view block, std::string_view name) {
    std::vector<std::string> values;
    bool inField = false; // the lines go on with the last value
    TLineSplitter split;
    auto line = [&](std::string_view l) {
        // A folded line goes to the last value only while the field before it matched. Any other
        // unfolded line ends the match, so folds of other fields are dropped.
        if (!l.empty() && IsBlank(l[0])) {
            if (inField) AppendCapped(values.back(), l);
            return;
        }
        std::string_view fieldName, value;
        inField = SplitField(l, fieldName, value) && SameText(fieldName, name);
        if (inField) values.emplace_back(value.substr(0, kMaxFieldValue));
    };
    split.Feed(block, line);
    split.Finish(line);
    return values;
}

std::string MimeEncodingName(std::string_view value) {
    std::string_view v = TrimView(value);
    size_t end = 0;
    // The first word stops at a blank, a ';' or a '(' comment: " Base64 (note)" gives "base64".
    while (end < v.size() && !IsBlank(v[end]) && v[end] != ';' && v[end] != '(')
        ++end;
    return LowerCase(v.substr(0, end));
}

std::string MimeFileName(const TMimeValue& type, const TMimeValue& disposition) {
    const TMimeParam* p = disposition.Param("filename");
    // A blank or missing filename falls back to the Content-Type name. When neither exists, the
    // result is empty.
    if (!p || TrimView(p->Value).empty()) p = type.Param("name");
    if (!p) return {};
    // Extended values were converted to UTF-8 during parsing. Only plain values go through
    // DecodeHeader, with the part's charset, when known, as the fallback for raw 8-bit text.
    if (p->Extended) return p->Value;
    const TMimeParam* charset = type.Param("charset");
    std::string fallback = charset && IsKnownCharset(charset->Value) ? charset->Value : "windows-1252";
    return DecodeHeader(p->Value, "UTF-8", fallback);
}

} // namespace tarnel
