#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// A news URL handed to the program: "news://server/group" or "nntp://server/group" (the scheme in
// any letter case). server is the text before the first "/", group the text after it (empty when
// there is none). A URL without the two slashes ("news:group") is not accepted.
struct TNewsURL {
    std::string Server;
    std::string Group;
};
bool ParseNewsURL(std::string_view url, TNewsURL& out);

} // namespace tarnel
