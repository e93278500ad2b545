// Stored articles turned into what the reader sees: header block, transfer encodings, charsets,
// MIME parts; dates and References as articles carry them.
#include "model/MessageBody.h"
#include "model/MessageStore.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view article(reinterpret_cast<const char*>(data), size);
    size_t blank = article.find("\r\n\r\n");
    std::string_view headers = article.substr(0, blank);
    for (int display : {-1, 0, 27})
        for (bool html : {true, false})
            tarnel::DecodeArticleBody(article, headers, display, html);
    tarnel::ParseArticleDate(article.substr(0, 200));
    tarnel::SplitReferences(article.substr(0, 4096));
    return 0;
}
