// Body section parser and the attachment tests over any article text.
#include "content/BodySections.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tarnel::TBodySections s(text);
    size_t total = 0;
    for (size_t i = 0; i < s.Count(); ++i)
        total += s[i].Text.size();
    (void)total;
    tarnel::HasUUAttachment(text);
    tarnel::HasBase64Attachment(text);
    tarnel::HasYEncAttachment(text);
    return 0;
}
