#pragma once

#include "nntp/NntpSession.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnel {

class TArticleBuilder;

// How posting the articles of one message went.
struct TPostResult {
    bool Posted = false;           // every article is on the server now
    int Accepted = 0;              // articles the server took (240)
    int AlreadyThere = 0;          // articles refused as duplicates that the server holds (sent before)
    int Skipped = 0;               // articles an earlier attempt posted (TPostedArticles): not sent again
    int Articles = 0;              // articles of the message
    std::string ErrorText;         // why not, with the server's reply or the connection's failure
    bool ConnectionFailed = false; // the conversation could not be opened (or broke down)
    bool LoginFailed = false;      // the server asked for a login the account could not give
};

// The articles of a message that are on the server already: those earlier attempts posted, known
// by their Message-IDs (they are skipped), and a report as each further one gets there (the server
// took it, or holds it already).
struct TPostedArticles {
    std::vector<std::string> Before;
    std::function<void(const std::string& messageID)> OnPosted;
};

// Progress while posting: the article (from 0), their number, and the bytes of the article sent.
using TPostProgress = std::function<void(size_t article, size_t articles, int64_t bytes)>;

// Posts every article of a message over one conversation with the account: "POST", the article
// dot-stuffed, ".", and the server's answer. An article the server refuses (441) counts as sent
// when a "STAT" of its Message-ID finds it there (it was posted before, for example by a run that
// was killed before it could move the message to Sent Items). Articles after a refused one are
// still posted; a lost connection ends the conversation. An article that cannot be built to its
// end (its attachment became unreadable) is never ended with ".": the connection is closed so
// the server drops what it got. Articles `posted` names as sent before are not posted again; when
// that is all of them, no connection is made.
TPostResult PostArticles(const TConnectionSettings& account, TArticleBuilder& articles,
                         const TPostProgress& progress = {}, const TPostedArticles& posted = {});

// Dot-stuffing of article text given in pieces: a line that starts with "." gets another one in
// front. Also refuses a line longer than 998 octets (ENntpError), which no server has to accept.
class TDotStuffer {
  public:
    void Feed(std::string_view piece, std::string& out);
    // True when the text so far ended with a complete line.
    bool AtLineStart() const { return AtLineStart_; }

  private:
    bool AtLineStart_ = true;
    size_t LineLength_ = 0;
};

} // namespace tarnel
