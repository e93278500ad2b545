#include "content/BinaryDecode.h"

#include "app/Folders.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "content/BinaryParts.h"
#include "content/BodySections.h"
#include "content/MimeParts.h"
#include "content/UUBlocks.h"
#include "content/yDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tarnel {

namespace {

// Articles are read in blocks of this size.
constexpr size_t kReadBlock = 256 << 10;
// The header and the first lines of an article are read in smaller blocks.
constexpr size_t kProbeBlock = 64 * 1024;

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// Whether the text begins with a header block: a saved ARTICLE response does, a BODY response
// does not, and a stored text does when its first line is a header field ("Name: ...", the name
// of visible characters other than ":") or the "From " line of a mailbox. A part saved without
// its headers (a file that begins with "=ybegin", say) is all body, empty lines and all. The
// reader is left at the start.
bool HasHeaderBlock(TArticleReader& reader) {
    if (reader.Kind() != TArticleReader::TKind::Stored)
        return reader.Kind() == TArticleReader::TKind::ArticleResponse;
    const std::string_view piece = reader.Next();
    std::string_view line = piece.substr(0, std::min(piece.find_first_of("\r\n"), piece.size()));
    bool header = line.starts_with("From ");
    const size_t colon = line.find(':');
    if (!header && colon != std::string_view::npos && colon > 0)
        header = std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                             [](char c) { return c > ' ' && c < 127; });
    reader.Rewind();
    return header;
}

// The raw Subject header of an article (its first line), or empty.
std::string SubjectOf(TArticleSource& article) {
    TArticleReader reader(article, kProbeBlock);
    if (!HasHeaderBlock(reader)) return {};
    std::string subject;
    bool done = false;
    TLineSplitter split;
    auto line = [&](std::string_view l) {
        if (done) return;
        if (IsBlankLine(l)) {
            done = true;
        } else if (StartsText("subject:", l)) {
            subject = TrimLeft(l.substr(8));
            done = true;
        }
    };
    while (!done) {
        std::string_view piece = reader.Next();
        if (piece.empty()) {
            split.Finish(line);
            break;
        }
        split.Feed(piece, line);
    }
    return subject;
}

// The attachment tests of an article, reading no further than they need.
TAttachmentScan Classify(TArticleSource& article) {
    TArticleReader reader(article, kProbeBlock);
    TAttachmentScan scan(!HasHeaderBlock(reader));
    TLineSplitter split;
    auto line = [&](std::string_view l) {
        if (!scan.Done()) scan.Line(l);
    };
    while (!scan.Done()) {
        std::string_view piece = reader.Next();
        if (piece.empty()) {
            split.Finish(line);
            break;
        }
        split.Feed(piece, line);
    }
    scan.Finish();
    return scan;
}

// The decode percentage over all the bytes of the articles, reported when it changes.
class TProgress {
  public:
    TProgress(const std::function<void(int)>& report, int64_t total) : Report_(report), Total_(total) {}
    void At(int64_t done) {
        if (!Report_) return;
        int percent = Total_ > 0 ? static_cast<int>(std::min<int64_t>(done, Total_) * 100 / Total_) : 100;
        if (percent == Last_) return;
        Last_ = percent;
        Report_(percent);
    }

  private:
    const std::function<void(int)>& Report_;
    int64_t Total_;
    int Last_ = -1;
};

// Runs through the bodies of the articles (each without its header block, when it has one) in order:
// begin(index, reader) before an article, piece(text) for each piece of its body, end(index)
// after it.
template <class Begin, class Piece, class End>
void ForEachBody(const std::vector<TArticleSource*>& articles, TProgress* progress, Begin&& begin,
                 Piece&& piece, End&& end) {
    TReadBuffer buffer;
    int64_t before = 0;
    for (size_t i = 0; i < articles.size(); ++i) {
        TArticleReader reader(*articles[i], kReadBlock, &buffer);
        if (HasHeaderBlock(reader)) reader.SkipHeader();
        begin(i, reader);
        for (;;) {
            std::string_view p = reader.Next();
            if (p.empty()) break;
            piece(p);
            if (progress) progress->At(before + reader.Position());
        }
        end(i);
        before += articles[i]->Size();
    }
}

// Line by line through the bodies, for the uudecode and Base64 steps; used[i] is set for an
// article when count() grew while its lines went in.
template <class Step>
void ForEachBodyLine(const std::vector<TArticleSource*>& articles, TProgress* progress, Step& step,
                     std::vector<bool>& used, uint64_t (Step::*count)() const) {
    TLineSplitter split;
    uint64_t before = 0;
    auto line = [&](std::string_view l) { step.Line(l); };
    ForEachBody(
        articles, progress,
        [&](size_t, TArticleReader&) {
            split = TLineSplitter();
            before = (step.*count)();
        },
        [&](std::string_view p) { split.Feed(p, line); },
        [&](size_t i) {
            split.Finish(line);
            if ((step.*count)() > before) used[i] = true;
        });
    step.Finish();
}

// Hands the joined bodies to the yEnc decoder as the decoding step wants them: the lines before
// the first line starting with "=ybegin" are left out, and in stored articles a line starting
// with ".." loses its first dot (saved responses were unstuffed as they were read).
class TyEncFeed {
  public:
    explicit TyEncFeed(TyDecoder& decoder) : Decoder_(decoder) {}

    void BeginArticle(bool unstuff) {
        Unstuff_ = unstuff;
        AtLineStart_ = true;
        Prefix_.clear();
        SkipLine_ = false;
        Last_ = '\n';
    }

    void Piece(std::string_view p) {
        if (Seeking_) p = Seek(p);
        if (p.empty()) return;
        if (PendingDot_) {
            PendingDot_ = false;
            if (p[0] != '.') Emit(".");
            // Two dots: the first was the stuffing; the text goes on with the second.
            AtLineStart_ = false;
        }
        if (!Unstuff_) {
            Emit(p);
            return;
        }
        size_t from = 0, d = 0;
        for (;;) {
            const void* hit = d < p.size() ? std::memchr(p.data() + d, '.', p.size() - d) : nullptr;
            if (!hit) break;
            d = static_cast<size_t>(static_cast<const char*>(hit) - p.data());
            const bool lineStart = d == 0 ? AtLineStart_ : IsLineBreak(p[d - 1]);
            if (lineStart) {
                if (d + 1 == p.size()) {
                    Emit(p.substr(from, d - from));
                    PendingDot_ = true;
                    return;
                }
                if (p[d + 1] == '.') {
                    Emit(p.substr(from, d - from));
                    from = d + 1;
                    d += 2;
                    continue;
                }
            }
            ++d;
        }
        Emit(p.substr(from));
        AtLineStart_ = IsLineBreak(p.back());
    }

    void EndArticle() {
        if (PendingDot_) {
            PendingDot_ = false;
            Emit(".");
        }
        // Each article's last line ends with it, as when the bodies are joined line by line.
        if (!Seeking_ && !IsLineBreak(Last_)) Emit("\r\n");
    }

  private:
    // Passes over the lines before the first "=ybegin" line; returns the rest of the piece from
    // that line on, or nothing while still looking.
    std::string_view Seek(std::string_view p) {
        static constexpr std::string_view kBegin = "=ybegin";
        for (size_t k = 0; k < p.size(); ++k) {
            const char c = p[k];
            if (IsLineBreak(c)) {
                AtLineStart_ = true;
                SkipLine_ = false;
                Prefix_.clear();
                continue;
            }
            if (SkipLine_) continue;
            if (Prefix_.size() < kBegin.size() && c == kBegin[Prefix_.size()]) {
                Prefix_.push_back(c);
                if (Prefix_.size() < kBegin.size()) continue;
                Seeking_ = false;
                AtLineStart_ = false;
                Emit(Prefix_);
                return p.substr(k + 1);
            }
            SkipLine_ = true;
        }
        return {};
    }

    void Emit(std::string_view text) {
        if (text.empty()) return;
        Decoder_.Feed(text.data(), text.size());
        Last_ = text.back();
    }

    TyDecoder& Decoder_;
    bool Seeking_ = true;
    bool Unstuff_ = false;
    bool AtLineStart_ = true;
    bool PendingDot_ = false;
    bool SkipLine_ = false;
    std::string Prefix_;
    char Last_ = '\n';
};

struct TStepResult {
    std::vector<std::string> Written;
    std::vector<TDecodedFile> Files;
};

TStepResult FilesOf(const std::vector<TDecodedFile>& files) {
    TStepResult r;
    r.Files = files;
    for (const TDecodedFile& f : files)
        r.Written.push_back(f.Path);
    return r;
}

int64_t TotalSize(const std::vector<TArticleSource*>& articles) {
    int64_t total = 0;
    for (TArticleSource* a : articles)
        total += a->Size();
    return total;
}

TStepResult UUStep(const std::vector<TArticleSource*>& articles, const std::string& folder,
                   const std::function<void(int)>& report, std::vector<bool>& used) {
    TProgress progress(report, TotalSize(articles));
    TUUBlockDecoder uu(folder);
    ForEachBodyLine(articles, &progress, uu, used, &TUUBlockDecoder::BlockLines);
    return FilesOf(uu.Files());
}

TStepResult Base64Step(const std::vector<TArticleSource*>& articles, const std::string& folder,
                       const TMimeHeaders& root, std::vector<bool>& used) {
    TMimeBase64Parts parts(folder, root);
    ForEachBodyLine(articles, nullptr, parts, used, &TMimeBase64Parts::PartLines);
    return FilesOf(parts.Files());
}

TStepResult YEncStep(const std::vector<TArticleSource*>& articles, const std::string& folder,
                     const std::function<void(int)>& report, std::vector<bool>& used) {
    TProgress progress(report, TotalSize(articles));
    TyDecoder dec;
    dec.OutputPath = folder;
    dec.BlockSize = kReadBlock;
    dec.BeginRun();
    TyEncFeed feed(dec);
    uint64_t before = 0;
    progress.At(0);
    ForEachBody(
        articles, &progress,
        [&](size_t, TArticleReader& reader) {
            before = dec.KeywordLines() + dec.DecodedBytes();
            feed.BeginArticle(reader.Kind() == TArticleReader::TKind::Stored);
        },
        [&](std::string_view p) { feed.Piece(p); },
        [&](size_t i) {
            feed.EndArticle();
            if (dec.KeywordLines() + dec.DecodedBytes() > before) used[i] = true;
        });
    dec.EndInput("the articles");
    dec.EndRun();
    TStepResult r;
    r.Written = dec.WrittenFiles();
    r.Files = dec.DecodedFiles();
    return r;
}

// The joined bodies for the log of a debug run.
std::string JoinedBodies(const std::vector<TArticleSource*>& articles) {
    std::vector<std::string> lines;
    TLineSplitter split;
    auto line = [&](std::string_view l) { lines.emplace_back(l); };
    ForEachBody(
        articles, nullptr, [&](size_t, TArticleReader&) { split = TLineSplitter(); },
        [&](std::string_view p) { split.Feed(p, line); }, [&](size_t) { split.Finish(line); });
    return JoinLines(lines);
}

} // namespace

bool TBinaryDecodeResult::AllIntact() const {
    for (const TDecodedFile& f : Files)
        if (!f.Intact()) return false;
    for (TArticleUse use : Articles)
        if (use != TArticleUse::Decoded) return false;
    return !Files.empty();
}

TBinaryDecodeResult DecodeBinaryArticles(const std::vector<std::string>& articles,
                                         const std::string& targetFolder,
                                         const std::function<void(int percent)>& progress) {
    std::vector<TTextArticle> texts;
    texts.reserve(articles.size());
    for (const std::string& a : articles)
        texts.emplace_back(a);
    std::vector<TArticleSource*> sources;
    for (TTextArticle& t : texts)
        sources.push_back(&t);
    return DecodeBinaryArticles(sources, targetFolder, progress);
}

TBinaryDecodeResult DecodeBinaryArticles(const std::vector<TArticleSource*>& articles,
                                         const std::string& targetFolder,
                                         const std::function<void(int percent)>& progress) {
    TBinaryDecodeResult result;
    if (articles.empty()) return result;
    if (std::any_of(articles.begin(), articles.end(), [](TArticleSource* a) { return a->Size() == 0; })) {
        // A part not downloaded: nothing is decoded.
        for (TArticleSource* a : articles)
            result.Articles.push_back(a->Size() == 0 ? TArticleUse::Empty : TArticleUse::NotRead);
        return result;
    }
    if (IsDebug()) {
        WriteLog("Passed IsComplete");
        WriteLog(JoinedBodies(articles));
    }
    TArticleSource* reference = articles[0];
    int32_t part, total;
    SubjectPartNumbers(SubjectOf(*articles[0]), part, total);
    if (part != -1 && part != 1 && articles.size() > 1) reference = articles[1];
    const TAttachmentScan kinds = Classify(*reference);

    const std::string folder = WithTrailingSlash(targetFolder);
    std::vector<bool> used(articles.size(), false);
    auto record = [&](TStepResult step) {
        result.Written.insert(result.Written.end(), step.Written.begin(), step.Written.end());
        result.Files.insert(result.Files.end(), step.Files.begin(), step.Files.end());
        result.Recorded = std::move(step.Written);
    };
    if (kinds.HasUU()) record(UUStep(articles, folder, progress, used));
    // The MIME structure is the reference article's, whichever article the joined text starts with.
    if (kinds.HasBase64()) record(Base64Step(articles, folder, kinds.MimeRoot(), used));
    if (kinds.HasYEnc()) record(YEncStep(articles, folder, progress, used));
    for (bool u : used)
        result.Articles.push_back(u ? TArticleUse::Decoded : TArticleUse::NothingToDecode);
    return result;
}

std::vector<TDecodedFile> DecodeUUBlocks(TArticleSource& text, const std::string& folder) {
    TUUBlockDecoder uu(folder);
    TArticleReader reader(text, kReadBlock);
    TLineSplitter split;
    auto line = [&](std::string_view l) { uu.Line(l); };
    for (;;) {
        std::string_view p = reader.Next();
        if (p.empty()) break;
        split.Feed(p, line);
    }
    split.Finish(line);
    uu.Finish();
    return uu.Files();
}

} // namespace tarnel
