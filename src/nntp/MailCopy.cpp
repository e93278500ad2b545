/*
 * Builds a mail copy of a posted message and sends it over SMTP with libcurl. TMailServer turns
 * the host setting into the URL curl is given, and SplitRecipients pulls addresses out of a CC
 * text. TMailText lays the message out as a list of segments: text that is ready, or a file whose
 * Base64 is made only when it is read. SendMail checks the server, sender and recipients, then
 * lets curl pull the text through ReadCallback and TMailText::Read, so an attachment is read block
 * by block while the mail travels and is never held whole. TMailText keeps at most one attachment
 * file open at a time and closes it when destroyed.
 */
#include "nntp/MailCopy.h"

#include "nntp/CurlHandle.h"

#include "app/Base64.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "model/Identities.h"
#include "model/OutgoingHeaders.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <regex>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr const char* kUserAgent = "User-Agent: Quarlstad Tarnel 2.1";
// File bytes read at a time for Base64: a whole number of 57-byte lines.
constexpr size_t kBase64Block = 57 * 1024;

// Everything after the last '/', or the whole path when it has none; the attachment is named in
// the mail by this part alone.
std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name parameters of an attachment part: plain when the name is printable ASCII
// without quotes, else in the RFC 2231 form.
std::string FileNameParameter(const char* parameter, const std::string& name) {
    // Quotes and backslashes count as not plain, since inside a quoted value they would need
    // escaping.
    bool plain = true;
    for (unsigned char c : name)
        if (c < 32 || c >= 127 || c == '"' || c == '\\') plain = false;
    if (plain) return std::string(parameter) + "=\"" + name + "\"";
    std::string encoded = std::string(parameter) + "*=UTF-8''";
    static const char kHex[] = "0123456789ABCDEF";
    // Bytes other than letters, digits, '.', '-' and '_' become %XX from their two hex halves: a
    // '"' (0x22) gives c >> 4 = 2 and c & 15 = 2, so "%22".
    for (unsigned char c : SanitiseUtf8(name)) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
            encoded += static_cast<char>(c);
        else
            encoded += std::string("%") + kHex[c >> 4] + kHex[c & 15];
    }
    return encoded;
}

// Every line ends with CR LF, the last one too, so segments can be sent one after another as they
// are.
std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

// An exception must not cross curl's C code; the reason is logged, and CURL_READFUNC_ABORT ends
// the transfer with an error instead.
size_t ReadCallback(char* buffer, size_t size, size_t count, void* user) {
    auto* text = static_cast<TMailText*>(user);
    try {
        return text->Read(buffer, size * count);
    } catch (const std::exception& e) {
        WriteLog(std::string("Mail copy: ") + e.what());
        return CURL_READFUNC_ABORT;
    }
}

} // namespace

TMailServer TMailServer::FromSettings() {
    TSettings& s = Settings();
    TMailServer m;
    m.Host = Trim(s.SMTP());
    m.Login = s.SMTPLogin();
    m.Username = s.SMTPUsername();
    m.Password = s.SMTPPassword();
    return m;
}

std::string TMailServer::Url(std::string& problem) const {
    problem.clear();
    std::string host = Trim(Host), port = "25";
    bool v6 = false;
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) {
            problem = "the mail server's address lacks its \"]\"";
            return {};
        }
        std::string rest = host.substr(close + 1);
        host = host.substr(1, close - 1);
        v6 = true;
        if (!rest.empty()) {
            if (rest[0] != ':') {
                problem = "a port follows the mail server's address after \":\"";
                return {};
            }
            port = rest.substr(1);
        }
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        port = host.substr(host.find(':') + 1);
        host = host.substr(0, host.find(':'));
    } else if (host.find(':') != std::string::npos) {
        v6 = true; // an IPv6 address without a port
    }
    // The port is checked before the host, so an empty setting passes with the default port and
    // then fails at the host check.
    auto number = ParsePlainInt(port);
    if (!number || *number < 1 || *number > 65535) {
        problem = "the mail server's port is not a number from 1 to 65535";
        return {};
    }
    if (host.empty()) {
        problem = "no mail server is set";
        return {};
    }
    // Only letters, digits, '.', '-', '_' and, for an IPv6 address, ':' may reach the URL.
    for (unsigned char c : host)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || (v6 && c == ':'))) {
            problem = "the mail server setting is not a host name or an address";
            return {};
        }
    // Port 465 means TLS from the first byte (smtps); any other port starts in clear and may
    // switch with STARTTLS.
    return std::string(*number == 465 ? "smtps://" : "smtp://") + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(*number);
}

std::vector<std::string> SplitRecipients(std::string_view cc) {
    // The domain needs at least one dot, so a bare "user@localhost" is not taken.
    static const std::regex kAddress(R"([$_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)");
    std::vector<std::string> out;
    std::string text = Trim(cc);
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string entry =
            Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        std::smatch m;
        if (!entry.empty() && std::regex_search(entry, m, kAddress)) out.push_back(m.str(0));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// ---- The mail text

TMailText::TMailText(const TMailCopy& mail) {
    // h collects the header lines; for a multipart mail the first body part is appended after
    // them, and all of it becomes one segment.
    std::vector<std::string> h;
    auto add = [&](std::vector<std::string> lines) { h.insert(h.end(), lines.begin(), lines.end()); };
    add(FromLines(mail.FromName, mail.FromAddress, true));
    std::string to;
    for (const std::string& r : mail.To)
        to += (to.empty() ? "" : ", ") + r;
    add(HeaderLines("To", to, false));
    add(HeaderLines("Subject", mail.Subject, true));
    // A Date of 0 means now; a MessageID that IsValidMessageID refuses, the empty one included, is
    // replaced by a new one made with the sender's address.
    h.push_back("Date: " + RfcDate(mail.Date ? mail.Date : std::time(nullptr)));
    h.push_back("Message-ID: " +
                (IsValidMessageID(mail.MessageID) ? mail.MessageID : NewMessageID(mail.FromAddress)));
    h.push_back("MIME-Version: 1.0");
    h.push_back(kUserAgent);

    std::vector<std::string> body{"Content-Type: text/plain; charset=UTF-8",
                                  "Content-Transfer-Encoding: quoted-printable", ""};
    // Each body line is sanitised, then added to body as quoted-printable lines.
    for (const std::string& line : SplitLines(mail.Body))
        QuotedPrintableLines(SanitiseUtf8(line), body);

    // Without attachments the mail is one text/plain entity in a single segment.
    if (mail.Attachments.empty()) {
        h.insert(h.end(), body.begin(), body.end());
        Segments_.push_back({Lines(h), ""});
        return;
    }
    // The boundary carries a random 64-bit number, so each mail gets its own.
    std::mt19937_64 random(std::random_device{}());
    const std::string boundary = "=_tarnel_" + std::to_string(random());
    h.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
    h.emplace_back();
    h.push_back("This is a multi-part message in MIME format.");
    h.push_back("--" + boundary);
    h.insert(h.end(), body.begin(), body.end());
    Segments_.push_back({Lines(h), ""});
    // For each attachment there is a text segment with the part's MIME header and the empty line
    // that ends it, then a file segment whose text Refill makes.
    for (const std::string& path : mail.Attachments) {
        const std::string name = BaseName(path);
        Segments_.push_back(
            {Lines({"--" + boundary,
                    "Content-Type: application/octet-stream; " + FileNameParameter("name", name),
                    "Content-Transfer-Encoding: base64",
                    "Content-Disposition: attachment; " + FileNameParameter("filename", name), ""}),
             ""});
        Segments_.push_back({"", path});
    }
    // The closing boundary ends the multipart body.
    Segments_.push_back({"--" + boundary + "--\r\n", ""});
}

TMailText::~TMailText() {
    if (Fd_ >= 0) ::close(Fd_);
}

// Fills Pending_ with the next non-empty piece. A text segment is moved out, and the swap leaves
// it empty, so it is sent once. A file segment yields the Base64 of one block per call. Returns
// false only when every segment is used up.
bool TMailText::Refill() {
    Pending_.clear();
    PendingAt_ = 0;
    while (Segment_ < Segments_.size()) {
        TSegment& s = Segments_[Segment_];
        if (s.File.empty()) {
            Pending_.swap(s.Text);
            ++Segment_;
            if (!Pending_.empty()) return true;
            continue;
        }
        // The file is opened for its first block and stays open across calls until a short block
        // shows its end.
        if (Fd_ < 0) {
            Fd_ = ::open(s.File.c_str(), O_RDONLY | O_CLOEXEC);
            if (Fd_ < 0)
                throw EMailError("Could not read the attachment " + s.File + ": " + std::strerror(errno));
        }
        std::string block(kBase64Block, '\0');
        size_t got = 0;
        // read may return fewer bytes than asked, so this loops until the block is full, the file
        // ends or a real error comes; EINTR is retried.
        while (got < block.size()) {
            ssize_t n = ::read(Fd_, block.data() + got, block.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw EMailError("Could not read the attachment " + s.File + ": " + std::strerror(errno));
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        AppendBase64Lines(std::string_view(block.data(), got), Pending_);
        // A block shorter than kBase64Block means end of file. A file of exactly 58368 bytes fills
        // one block; the next call reads 0 bytes, adds no text, closes the file and moves on.
        if (got < block.size()) {
            ::close(Fd_);
            Fd_ = -1;
            ++Segment_;
        }
        // An empty file, or an empty last block, leaves Pending_ empty, so the loop goes on to the
        // next segment.
        if (!Pending_.empty()) return true;
    }
    return false;
}

// curl takes a return of 0 as the end of the upload, and that happens only when Refill has nothing
// left.
size_t TMailText::Read(char* buffer, size_t size) {
    if (PendingAt_ >= Pending_.size() && !Refill()) return 0;
    size_t n = std::min(size, Pending_.size() - PendingAt_);
    std::memcpy(buffer, Pending_.data() + PendingAt_, n);
    PendingAt_ += n;
    return n;
}

// Reads until Read gives 0; this uses the text up, so a second call returns an empty string.
std::string TMailText::All() {
    std::string out;
    char buffer[65536];
    while (size_t n = Read(buffer, sizeof buffer))
        out.append(buffer, n);
    return out;
}

// ---- Sending

void SendMail(const TMailServer& server, const TMailCopy& mail) {
    // The settings, sender and recipients are checked before any attachment is opened or any
    // connection made.
    std::string problem;
    const std::string url = server.Url(problem);
    if (url.empty()) throw EMailError("The mail copy was not sent: " + problem);
    if (std::string why = EMailAddressProblem(mail.FromAddress); !why.empty())
        throw EMailError("The mail copy was not sent: the sender's address cannot be used: " + why);
    if (mail.To.empty()) throw EMailError("The mail copy was not sent: it has no recipient");
    // Must live until curl_easy_perform returns, since curl reads from it through READDATA; its
    // destructor closes an attachment left open by a failed transfer.
    TMailText text(mail);
    CURL* curl = NewCurlHandle();
    if (!curl) throw EMailError("The mail copy was not sent: the mail client could not start");
    struct curl_slist* recipients = nullptr;
    for (const std::string& r : mail.To)
        recipients = curl_slist_append(recipients, ("<" + r + ">").c_str());
    char error[CURL_ERROR_SIZE] = "";
    const std::string from = "<" + mail.FromAddress + ">";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    // UPLOAD makes curl send the message data it pulls from ReadCallback.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, &text);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(server.TimeoutSeconds));
    // With LOW_SPEED_TIME, less than 1 byte a second for TimeoutSeconds ends the send; no bound is
    // set on the whole send, so a large attachment may take as long as bytes keep moving.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(server.TimeoutSeconds));
    // STARTTLS whenever the server offers it; required when a password is to be sent.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     static_cast<long>(server.Login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (server.Login) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, server.Username.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, server.Password.c_str());
    }
    // The log names the URL and the count of recipients, but not their addresses or the login.
    WriteLog("Sending a mail copy through " + url + " to " + std::to_string(mail.To.size()) + " recipients");
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        // curl's error buffer holds the more precise text when it was filled; the reason is
        // escaped before it goes into the exception.
        std::string why = *error ? std::string(error) : curl_easy_strerror(rc);
        WriteLog("The mail copy failed: " + why);
        throw EMailError("The mail copy was not sent: " + EscapeControls(why));
    }
    WriteLog("Mail copy sent");
}

} // namespace tarnel
