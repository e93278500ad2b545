#include "support/NewsFeed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarnel::test {

std::string TArticle::Text() const {
    std::string t = "Path: tarnel-test\r\nFrom: " + From + "\r\nNewsgroups: " + Group +
                    "\r\nSubject: " + Subject + "\r\nMessage-ID: " + MessageID + "\r\nDate: " + Date + "\r\n";
    if (!References.empty()) t += "References: " + References + "\r\n";
    t += "\r\n" + Body;
    if (!Body.empty() && Body.back() != '\n') t += "\r\n";
    return t;
}

namespace {

class TLineReader {
  public:
    explicit TLineReader(int fd) : Fd_(fd) {}
    bool Line(std::string& line) {
        for (;;) {
            size_t nl = Buf_.find('\n');
            if (nl != std::string::npos) {
                line = Buf_.substr(0, nl);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                Buf_.erase(0, nl + 1);
                return true;
            }
            char b[65536];
            ssize_t n = read(Fd_, b, sizeof b);
            if (n <= 0) return false;
            Buf_.append(b, static_cast<size_t>(n));
        }
    }

  private:
    int Fd_;
    std::string Buf_;
};

void SendAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("the news server closed the feed");
        off += static_cast<size_t>(n);
    }
}

std::string MessageIDOf(const std::string& article) {
    size_t at = article.find("\r\nMessage-ID: ");
    if (at == std::string::npos) throw std::runtime_error("an article to feed has no Message-ID");
    at += 14;
    return article.substr(at, article.find("\r\n", at) - at);
}

} // namespace

size_t FeedArticles(int port, const std::vector<std::string>& articles) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        throw std::runtime_error("cannot connect to the news server's feed port");
    }
    TLineReader reader(fd);
    std::string line;
    if (!reader.Line(line) || line.rfind("200", 0) != 0) {
        close(fd);
        throw std::runtime_error("the feed port greeted with: " + line);
    }
    SendAll(fd, "MODE STREAM\r\n");
    if (!reader.Line(line) || line.rfind("203", 0) != 0) {
        close(fd);
        throw std::runtime_error("MODE STREAM answered: " + line);
    }
    size_t taken = 0;
    std::thread replies([&] {
        std::string reply;
        for (size_t i = 0; i < articles.size() && reader.Line(reply); ++i)
            if (reply.rfind("239", 0) == 0) ++taken;
    });
    try {
        for (const std::string& article : articles) {
            std::string out = "TAKETHIS " + MessageIDOf(article) + "\r\n";
            // dot-stuffed, then the end line
            size_t start = 0;
            while (start < article.size()) {
                size_t end = article.find("\r\n", start);
                if (end == std::string::npos) end = article.size();
                if (article[start] == '.') out += '.';
                // Builds test articles as text and feeds them to a news server's feed port with
                // streaming TAKETHIS. FeedArticles connects, waits for the 200 greeting and
                // switches to MODE STREAM. It then sends every article while a second thread reads
                // the replies through the same TLineReader, and it returns how many of them
                // started with 239.
                out.append(article, start, end - start);
                out += "\r\n";
                start = end + 2;
            }
            out += ".\r\n";
            SendAll(fd, out);
        }
    } catch (...) {
        shutdown(fd, SHUT_RDWR);
        replies.join();
        close(fd);
        throw;
    }
    replies.join();
    SendAll(fd, "QUIT\r\n");
    close(fd);
    // A body without a final line end gets CR LF, so the text ends on a line boundary before the
    // dot line is added.
    return taken;
}

} // namespace tarnel::test
