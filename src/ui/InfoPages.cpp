/*
 * Reads a page from the program folder's html folder whole and builds the output in one scan. The
 * scan copies the text between %%…%% pairs and puts the HTML-escaped value in place of each key it
 * knows. The result is then passed to TagOwnLinks with the token.
 */
#include "ui/InfoPages.h"

#include "app/Folders.h"
#include "app/TextUtils.h"
#include "content/HTMLText.h"
#include "content/OwnLinks.h"

#include <fstream>
#include <sstream>

namespace tarnel::ui {

std::string InfoPage(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values,
                     const std::string& token) {
    // Binary mode keeps the file's line endings as stored.
    std::ifstream in(ProgramDir() + "html/" + name, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    // One pass over the page, so that a value holding a placeholder's text stays as it is.
    std::string page;
    page.reserve(source.size());
    size_t pos = 0;
    while (pos < source.size()) {
        size_t start = source.find("%%", pos);
        if (start == std::string::npos) break;
        size_t end = source.find("%%", start + 2);
        // An opening %% with no closing one ends the scan, and the rest of the page is copied
        // unchanged after the loop.
        if (end == std::string::npos) break;
        const std::string_view key(source.data() + start + 2, end - start - 2);
        const std::pair<std::string, std::string>* found = nullptr;
        for (const auto& v : values)
            if (SameText(v.first, key)) found = &v;
        // An unknown key is not consumed: only text up to the opening %% is copied, and the scan
        // restarts at the closing %%, which may open a real placeholder. Example: in "5%% off
        // %%NAME%%" the key " off " is unknown, so "5%%" is copied, and the next pair then finds
        // NAME.
        if (!found) {
            page.append(source, pos, start + 2 - pos);
            pos = start + 2;
            continue;
        }
        page.append(source, pos, start - pos);
        page += EscapeHTML(found->second);
        pos = end + 2;
    }
    page.append(source, pos, std::string::npos);
    return TagOwnLinks(page, token);
}

} // namespace tarnel::ui
