#pragma once

// Binary articles for the decoding tests: a news article around a body, a file of the corpus, and
// a MIME multipart body.

#include "CodecTestUtil.h"

#include <string>

namespace tarnel::test {

inline std::string Article(const std::string& subject, const std::string& body) {
    return "From: a@b.c\r\nSubject: " + subject + "\r\nNewsgroups: alt.binaries.test\r\n\r\n" + body;
}

inline std::string Corpus(const std::string& f) {
    return ReadAll(DataFile(f));
}

// A MIME multipart body (boundary "bound-1") of one part with these headers and content.
inline std::string Mime(const std::string& headers, const std::string& content,
                        const std::string& after = "--bound-1--\r\n") {
    return "This is a multi-part message in MIME format.\r\n--bound-1\r\n" + headers + "\r\n\r\n" + content +
           "\r\n" + after;
}

} // namespace tarnel::test
