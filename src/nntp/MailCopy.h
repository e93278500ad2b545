#pragma once

#include "app/Exceptions.h"

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// A mail copy could not be sent; the text says why (never with a password in it).
TARNEL_EXCEPTION(EMailError, Exception)

// The outgoing mail server of the options.
struct TMailServer {
    std::string Host; // "host", "host:port", "[v6 address]:port"; empty: no mail copies
    bool Login = false;
    std::string Username, Password;
    int TimeoutSeconds = 30;

    static TMailServer FromSettings();
    // The URL curl is given ("smtp://host:25"; port 465 is TLS from the start: "smtps://");
    // empty with the reason in problem for a host setting that is not a host or host:port.
    std::string Url(std::string& problem) const;
};

// The mail recipients of a CC field: the text is split at commas, and of each piece the e-mail
// address in it is taken; pieces without one are dropped.
std::vector<std::string> SplitRecipients(std::string_view cc);

// A copy of a posted message for mail.
struct TMailCopy {
    std::string FromName, FromAddress;
    std::vector<std::string> To;
    std::string Subject;
    std::string Body; // UTF-8, lines separated by CR LF or LF
    std::vector<std::string> Attachments;
    std::string MessageID; // empty: one is made
    std::time_t Date = 0;  // 0: now
};

// The mail as it travels, read in pieces: header lines (values sanitised, encoded and folded),
// the body as UTF-8 quoted-printable, and each attachment as a Base64 MIME part read from its file
// while the mail is sent. Lines end with CR LF; the SMTP client does the dot-stuffing.
class TMailText {
  public:
    explicit TMailText(const TMailCopy& mail);
    ~TMailText();
    // Copies up to size bytes into buffer; 0 at the end. Raises EMailError when an attachment
    // cannot be read.
    size_t Read(char* buffer, size_t size);
    // The whole text (tests, small mails).
    std::string All();

  private:
    struct TSegment {
        std::string Text;
        std::string File; // with Text empty: Base64 of this file
    };
    bool Refill();
    std::vector<TSegment> Segments_;
    size_t Segment_ = 0;
    std::string Pending_;
    size_t PendingAt_ = 0;
    int Fd_ = -1;
};

// Sends the mail: STARTTLS when the server offers it, with its certificate verified (always TLS
// when a login is asked for, so a password never travels in clear). Raises EMailError.
void SendMail(const TMailServer& server, const TMailCopy& mail);

} // namespace tarnel
