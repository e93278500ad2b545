#pragma once

#include <string>
#include <vector>

namespace tarnel::test {

// A news article for feeding a test server: header lines, a blank line, the body, CR LF line ends.
struct TArticle {
    std::string Group;
    std::string MessageID;
    std::string Subject;
    std::string From = "Tester <tester@example.com>";
    std::string References;
    std::string Date = "Sat, 12 Dec 2026 10:00:00 +0000";
    std::string Body;

    std::string Text() const;
};

// Feeds articles to an INN server's own port (innd) with MODE STREAM and TAKETHIS, as a peer would;
// the replies are read on a second thread. Returns how many the server took; raises
// std::runtime_error when the server cannot be reached.
size_t FeedArticles(int port, const std::vector<std::string>& articles);

} // namespace tarnel::test
