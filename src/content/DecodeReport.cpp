/*
 * Turns decode results into the status and result texts that the window and the command line
 * share. DecodeSummary gathers each faulty file and each article that has a reason into one line.
 */
#include "content/DecodeReport.h"

#include "app/TextUtils.h"

#include <filesystem>

namespace tarnel {

std::string DecodedFileName(const TDecodedFile& file) {
    // A written file is named by its path's last component, otherwise by the name its data gave.
    const std::string name =
        file.Path.empty() ? file.Name : std::filesystem::path(file.Path).filename().string();
    return EscapeControls(name);
}

std::string DecodeResultLine(const TDecodedFile& file) {
    return DecodedFileName(file) + "\t" + std::to_string(file.Size) + "\t" +
           (file.Complete ? "complete" : "incomplete") + "\t" + EscapeControls(DecodeOutcomeText(file));
}

std::string_view ArticleUseText(TArticleUse use) {
    switch (use) {
    case TArticleUse::Empty:
        return "empty (not downloaded), so nothing was decoded";
    case TArticleUse::NothingToDecode:
        return "holds nothing to decode";
    case TArticleUse::Decoded:
    case TArticleUse::NotRead:
        break;
    }
    return {};
}

TBinaryDecodeResult NotDownloadedResult(const std::vector<bool>& downloaded) {
    TBinaryDecodeResult r;
    // A downloaded article shows as NotRead, so ArticleUseText gives no reason for it.
    for (bool d : downloaded)
        r.Articles.push_back(d ? TArticleUse::NotRead : TArticleUse::Empty);
    return r;
}

std::string DecodeSummary(const TBinaryDecodeResult& result, const std::vector<std::string>& labels,
                          const std::string& error) {
    std::vector<std::string> problems;
    for (const TDecodedFile& f : result.Files)
        if (!f.Intact()) problems.push_back(DecodedFileName(f) + ": " + EscapeControls(DecodeOutcomeText(f)));
    bool empty = false;
    for (size_t i = 0; i < result.Articles.size(); ++i) {
        const std::string_view why = ArticleUseText(result.Articles[i]);
        if (why.empty()) continue;
        // Articles past the given labels are named by position counting from 1, so the third is
        // "article 3".
        const std::string label =
            i < labels.size() ? EscapeControls(labels[i]) : "article " + std::to_string(i + 1);
        problems.push_back(label + ": " + std::string(why));
        if (result.Articles[i] == TArticleUse::Empty) empty = true;
    }
    std::string text;
    // An error outranks everything: its reason comes first, then every problem found.
    if (!error.empty()) {
        text = "Decoding failed: " + EscapeControls(error);
        for (const std::string& p : problems)
            text += "; " + p;
        return text;
    }
    // A single empty article makes the whole result "Nothing decoded", even when files were
    // decoded.
    if (result.Files.empty() || empty) {
        if (problems.empty()) return "Nothing decoded: no attachment found";
        text = "Nothing decoded: ";
    } else if (problems.empty()) {
        return "Finished decoding binary";
    } else {
        text = "Decoded with problems: ";
    }
    for (size_t i = 0; i < problems.size(); ++i)
        text += (i ? "; " : "") + problems[i];
    return text;
}

} // namespace tarnel
