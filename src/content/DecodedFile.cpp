/*
 * Derives a decoded file's name suffix and outcome text from its flags, and reads the outcome back
 * from a marked name.
 */
#include "content/DecodedFile.h"

namespace tarnel {

std::string_view OutcomeSuffix(const TDecodedFile& file) {
    // Incompleteness outranks corruption, so a file that is both gets only ".incomplete".
    if (!file.Complete) return ".incomplete";
    return file.Corrupt ? ".corrupt" : "";
}

std::string_view OutcomeOfName(std::string_view path) {
    if (path.ends_with(".incomplete")) return "incomplete";
    if (path.ends_with(".corrupt")) return "corrupt";
    return {};
}

std::string DecodeOutcomeText(const TDecodedFile& file) {
    std::string text;
    // Both faults are reported in order. Corrupt, with no reasons and no declared size, gives
    // "Corrupt; Incomplete: 300 bytes received".
    if (file.Corrupt) {
        text = file.CorruptReason.empty() ? std::string("Corrupt") : file.CorruptReason;
        if (file.KeptIntactCopy) text += " (the intact copy decoded before was kept)";
    }
    if (!file.Complete) {
        if (!text.empty()) text += "; ";
        text += file.IncompleteReason.empty() ? std::string("Incomplete") : file.IncompleteReason;
        text += ": " + std::to_string(file.Size);
        if (file.DeclaredSize >= 0) text += " of " + std::to_string(file.DeclaredSize);
        text += " bytes received";
    }
    return text.empty() ? std::string("ok") : text;
}

} // namespace tarnel
