// Feeds article files to a news server's own port as a peer would, for the command-line tests:
//
//   tarnel-news-feed PORT ARTICLE...
//
// Each ARTICLE file holds one article (header lines, a blank line, the body; LF or CR LF line
// ends). Exit status 0 when the server took every one.

#include "app/FileUtils.h"
#include "support/NewsFeed.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarnel-news-feed PORT ARTICLE...\n");
        return 2;
    }
    try {
        std::vector<std::string> articles;
        for (int i = 2; i < argc; ++i) {
            std::string text = tarnel::ReadFileText(argv[i]), crlf;
            for (size_t k = 0; k < text.size(); ++k) {
                if (text[k] == '\n' && (k == 0 || text[k - 1] != '\r')) crlf += '\r';
                crlf += text[k];
            }
            articles.push_back(crlf);
        }
        size_t taken = tarnel::test::FeedArticles(std::atoi(argv[1]), articles);
        if (taken != articles.size()) {
            std::fprintf(stderr, "the server took %zu of %zu articles\n", taken, articles.size());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnel-news-feed: %s\n", e.what());
        return 1;
    }
    return 0;
}
