// Body section parser (with and without the article's header block) and the attachment tests
// over any article text.
#include "content/BodySections.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tarnel::TBodySections s(text);
    size_t total = 0;
    for (size_t i = 0; i < s.Count(); ++i)
        total += s[i].Text.size();
    // The body parsed by the MIME structure its header block declares.
    tarnel::TBodySections withHeaders(tarnel::ArticleBody(text), tarnel::ArticleHeaders(text));
    for (bool html : {true, false})
        if (const tarnel::TBodySection* shown = withHeaders.Shown(html)) total += shown->Text.size();
    (void)total;
    tarnel::HasUUAttachment(text);
    tarnel::HasBase64Attachment(text);
    tarnel::HasYEncAttachment(text);
    return 0;
}
