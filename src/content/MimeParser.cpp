#include "content/MimeParser.h"

#include "app/TextUtils.h"

namespace tarnel {

namespace {

// Multiparts nested deeper than this are taken as one part each.
constexpr size_t kMaxDepth = 32;
// Boundaries should be at most 70 characters; longer ones are still taken up to a line's length.
constexpr size_t kMaxBoundary = 998;
// The older layout is recognised by one of the text's first lines.
constexpr size_t kLookLines = 4;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsBlankText(std::string_view line) {
    return TrimView(line).empty();
}

// 1 when the line is a delimiter line of the boundary, 2 when it is its close delimiter, else 0.
// Blanks after either are padding a transport may add.
int MatchDelimiter(std::string_view line, std::string_view boundary) {
    if (line.size() < 2 + boundary.size() || line.substr(2, boundary.size()) != boundary) return 0;
    std::string_view rest = line.substr(2 + boundary.size());
    int kind = 1;
    if (rest.starts_with("--")) {
        kind = 2;
        rest.remove_prefix(2);
    }
    for (char c : rest)
        if (!IsBlank(c)) return 0;
    return kind;
}

// One of the first lines of the older layout: the usual preamble sentence, or a "--" line.
bool OpensOlderLayout(std::string_view line) {
    return StartsText("THIS IS A MULTI-PART MESSAGE IN MIME FORMAT", line) ||
           StartsText("THIS IS A MULTIPART MESSAGE IN MIME FORMAT", line) ||
           (line.starts_with("--") && line.size() > 2);
}

// A line that may be the first delimiter of the older layout: "--" and something, not a
// signature separator ("-- ") and not a ruler of dashes.
bool MayBeDelimiter(std::string_view line) {
    return line.starts_with("--") && line.size() > 2 && !line.starts_with("-- ") &&
           TrimView(line).find_first_not_of('-') != std::string_view::npos;
}

bool IsKnownEncoding(std::string_view e) {
    return e.empty() || e == "7bit" || e == "8bit" || e == "binary" || e == "quoted-printable" ||
           e == "base64";
}

bool IsUUEncoding(std::string_view e) {
    return e == "x-uuencode" || e == "uuencode" || e == "x-uue" || e == "uue";
}

std::string Quoted(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') r.push_back('\\');
        r.push_back(c);
    }
    return r + "\"";
}

} // namespace

TMimeParser::TMimeParser(TEvents& events, const TMimeHeaders& root) : Events_(events), Root_(root) {
    TMimeValue type(root.ContentType());
    const std::string& t = type.Value();
    if (t.starts_with("multipart/")) {
        const TMimeParam* b = type.Param("boundary");
        if (b && !b->Value.empty() && b->Value.size() <= kMaxBoundary) {
            Mode_ = TMode::Multipart;
            Levels_.push_back({b->Value, t.substr(10), ++NextId_});
        }
        // Without a boundary the text is one text.
    } else if (t.empty() || t == "text/plain") {
        Mode_ = TMode::Looking;
    }
}

void TMimeParser::Look(std::string_view line) {
    if (HasCandidate_) {
        if (IsMimeContentField(line)) {
            // The line before was the first delimiter: the text is a multipart/mixed.
            Mode_ = TMode::Multipart;
            Root_.SetContentType("multipart/mixed; boundary=" + Quoted(Candidate_));
            Levels_.push_back({Candidate_, "mixed", ++NextId_});
            Delimiter(0, false, "--" + Candidate_);
            Line(line);
            return;
        }
        HasCandidate_ = false;
    }
    if (!LookGate_) {
        if (++LookedAt_ > kLookLines) {
            Mode_ = TMode::Single;
            return;
        }
        if (!OpensOlderLayout(line)) return;
        LookGate_ = true;
    }
    if (MayBeDelimiter(line)) {
        std::string_view b = line.substr(2);
        while (!b.empty() && IsBlank(b.back()))
            b.remove_suffix(1);
        if (!b.empty() && b.size() <= kMaxBoundary) {
            Candidate_ = b;
            HasCandidate_ = true;
        }
    }
}

void TMimeParser::Line(std::string_view line) {
    if (Mode_ == TMode::Looking) {
        Look(line);
        return;
    }
    if (Mode_ != TMode::Multipart) return;
    if (line.starts_with("--")) {
        for (size_t k = Levels_.size(); k-- > 0;)
            if (int m = MatchDelimiter(line, Levels_[k].Boundary)) {
                Delimiter(k, m == 2, line);
                return;
            }
    }
    switch (State_) {
    case TState::Headers:
        if (IsBlankText(line)) {
            EndHeaders();
            return;
        }
        if (Part_.Line(line)) return;
        // A line that cannot be a header line: the part's content starts without a blank line.
        EndHeaders();
        if (State_ == TState::Content) Events_.Content(line);
        return;
    case TState::Content:
        Events_.Content(line);
        return;
    default:
        return; // preamble, epilogue, the rest of a part after an inner multipart
    }
}

void TMimeParser::Delimiter(size_t level, bool close, std::string_view line) {
    // Whatever is open ends here, inner multiparts included.
    if (State_ == TState::Headers && !Part_.Empty()) EndHeaders();
    if (State_ == TState::Content) Events_.End(true);
    Levels_.resize(level + 1);
    if (close) {
        Levels_.pop_back();
        State_ = Levels_.empty() ? TState::Epilogue : TState::Skip;
        return;
    }
    Part_ = TMimeHeaders();
    Delimiter_ = line;
    State_ = TState::Headers;
}

TMimeRole TMimeParser::RoleOf(const TMimePart& part, bool shownInline) {
    if (IsUUEncoding(part.Encoding)) return TMimeRole::UUEncoded;
    if (!IsKnownEncoding(part.Encoding)) return TMimeRole::Undecodable;
    if (!shownInline) return TMimeRole::Attachment;
    if (part.Type.starts_with("message/")) return TMimeRole::MoreText;
    if (!part.Type.starts_with("text/")) return TMimeRole::Attachment;
    auto inGroup = [&] {
        for (const TLevel& l : Levels_)
            if (l.Id == TextGroup_) return true;
        return false;
    };
    if (!TextFound_) {
        // The first text: the message's, with every other form of it in the same alternative.
        TextFound_ = true;
        for (const TLevel& l : Levels_)
            if (l.Subtype == "alternative") {
                TextGroup_ = l.Id;
                break;
            }
        return TMimeRole::Text;
    }
    return TextGroup_ != 0 && inGroup() ? TMimeRole::Text : TMimeRole::MoreText;
}

void TMimeParser::EndHeaders() {
    TMimeValue type(Part_.ContentType());
    std::string t = type.Value();
    if (t.empty()) t = Levels_.back().Subtype == "digest" ? "message/rfc822" : "text/plain";
    bool tooDeep = false;
    if (t.starts_with("multipart/")) {
        const TMimeParam* b = type.Param("boundary");
        const bool bounded = b && !b->Value.empty() && b->Value.size() <= kMaxBoundary;
        if (bounded && Levels_.size() < kMaxDepth) {
            Levels_.push_back({b->Value, t.substr(10), ++NextId_});
            State_ = TState::Preamble;
            return;
        }
        tooDeep = bounded;
        if (!bounded) t = "text/plain"; // a multipart without a boundary is one text
    }
    TMimeValue disposition(Part_.Disposition());
    TMimePart part;
    part.Type = std::move(t);
    part.Encoding = MimeEncodingName(Part_.TransferEncoding());
    if (const TMimeParam* charset = type.Param("charset")) part.Charset = Trim(charset->Value);
    part.FileName = MimeFileName(type, disposition);
    part.Depth = Levels_.size();
    part.Delimiter = Delimiter_;
    part.Headers = &Part_;
    // Shown in the message (as its text, or not at all) unless it is named as a file or marked as
    // an attachment.
    const bool shownInline = disposition.Value() != "attachment" && part.FileName.empty();
    part.Role = tooDeep ? TMimeRole::Undecodable : RoleOf(part, shownInline);
    ++Parts_;
    State_ = TState::Content;
    Events_.Begin(part);
}

void TMimeParser::Finish() {
    if (Mode_ == TMode::Looking) Mode_ = TMode::Single;
    if (Mode_ != TMode::Multipart) return;
    if (State_ == TState::Headers && !Part_.Empty()) EndHeaders();
    if (State_ == TState::Content) Events_.End(false);
    State_ = TState::Epilogue;
}

} // namespace tarnel
