// An article's HTML part made safe for the pane, and plain article text turned into HTML with its
// links: whatever the input, the output keeps to what the pane may show.
#include "content/HTMLSanitiser.h"
#include "content/HTMLText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {
bool ContainsNoCase(std::string_view s, std::string_view what) {
    for (size_t i = 0; i + what.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < what.size() && (s[i + k] | 0x20) == what[k])
            ++k;
        if (k == what.size()) return true;
    }
    return false;
}

// The markup itself (text between tags is escaped and harmless): no element that runs, loads or
// leaves the part, no event attribute, no script URL.
bool SafeMarkup(const std::string& html) {
    size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos) {
        size_t end = html.find('>', at);
        if (end == std::string::npos) return false; // an unclosed tag
        std::string_view tag(html.data() + at, end - at + 1);
        for (std::string_view banned : {"<script", "<iframe", "<object", "<embed", "<base", "<meta", "<link", "<form",
                                        "<style", "javascript:", " on", "\ton"})
            if (ContainsNoCase(tag, banned)) return false;
        at = end + 1;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool links : {true, false}) {
        if (!SafeMarkup(tarnel::SanitiseHTML(text, links))) __builtin_trap();
    }
    tarnel::FindTextLinks(text);
    std::string out;
    tarnel::AppendTextAsHTML(out, text, true);
    if (!SafeMarkup(out)) __builtin_trap();
    return 0;
}
