/*
 * Runs an NNTP AUTHINFO SASL login through the GNU SASL library. ChooseSaslMechanism picks one
 * mechanism from those the server lists, and SaslLogIn drives the exchange on a socket that is
 * already open. A TGsasl holder owns the library context and the client session, and frees both on
 * every return path. Step turns each base64 challenge into a base64 answer. SplitReply separates
 * each reply line into its code and data, and the loop runs until an accept, a refusal or an error
 * ends it.
 */
#include "nntp/SaslLogin.h"

#include "app/TextUtils.h"

#include <gsasl.h>
#include <strings.h>

namespace tarnel {

namespace {

// The comparison ignores case, so a server that lists "scram-sha-256" still matches.
bool Offered(const std::vector<std::string>& offered, const char* mechanism) {
    for (const std::string& m : offered)
        if (strcasecmp(m.c_str(), mechanism) == 0) return true;
    return false;
}

bool SendText(TTCPBlockSocket& socket, const std::string& text) {
    return socket.SendString(text + "\r\n");
}

// The status code of a reply line and the text after it ("383 abc=" gives 383 and "abc=").
int SplitReply(const std::string& line, std::string& rest) {
    rest.clear();
    // A line shorter than three characters, or one whose fourth character is not a space, gives 0.
    // For example, "281" gives 281 with no data, while "2810" gives 0 and is later treated as a
    // refusal.
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' ')) return 0;
    for (int i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9') return 0;
    if (line.size() > 4) rest = Trim(line.substr(4));
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// A library context and a client session, released together.
class TGsasl {
  public:
    // The session is finished before the context it was started from is released.
    ~TGsasl() {
        if (Session) gsasl_finish(Session);
        if (Context) gsasl_done(Context);
    }
    Gsasl* Context = nullptr;
    Gsasl_session* Session = nullptr;
};

// One step of the mechanism: the base64 answer to a base64 challenge.
int Step(Gsasl_session* session, const std::string& challenge, std::string& answer) {
    char* out = nullptr;
    int rc = gsasl_step64(session, challenge.c_str(), &out);
    // No output from the library leaves the answer empty.
    answer = out ? out : "";
    gsasl_free(out);
    return rc;
}

} // namespace

std::string ChooseSaslMechanism(const std::vector<std::string>& offered, bool tls) {
    // The first match in this fixed order wins, whatever order the server lists its mechanisms in.
    for (const char* m : {"SCRAM-SHA-256", "SCRAM-SHA-1", "CRAM-MD5"})
        if (Offered(offered, m)) return m;
    if (tls && Offered(offered, "PLAIN")) return "PLAIN";
    return "";
}

TSaslOutcome SaslLogIn(TTCPBlockSocket& socket, const std::string& mechanism, const std::string& user,
                       const std::string& password, int timeoutMs) {
    TSaslOutcome outcome;
    TGsasl sasl;
    if (gsasl_init(&sasl.Context) != GSASL_OK ||
        gsasl_client_start(sasl.Context, mechanism.c_str(), &sasl.Session) != GSASL_OK) {
        outcome.Reason = "The " + mechanism + " login cannot be set up here";
        return outcome;
    }
    gsasl_property_set(sasl.Session, GSASL_AUTHID, user.c_str());
    gsasl_property_set(sasl.Session, GSASL_PASSWORD, password.c_str());

    std::string answer;
    // A step with an empty challenge produces the initial response; it can already be final (OK)
    // or need more rounds (NEEDS_MORE).
    int rc = Step(sasl.Session, "", answer);
    if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
        outcome.Reason = "The " + mechanism + " login failed: " + gsasl_strerror(rc);
        return outcome;
    }
    // An empty first answer means the server speaks first (CRAM-MD5).
    std::string command = "AUTHINFO SASL " + mechanism;
    if (!answer.empty()) command += " " + answer;
    if (!SendText(socket, command)) {
        outcome.Reason = "The login failed: " + socket.LastErrorText();
        return outcome;
    }
    for (;;) {
        std::string line = socket.RecvString(timeoutMs);
        outcome.StatusLine = line;
        std::string data;
        const int code = SplitReply(line, data);
        if (line.empty()) {
            outcome.Reason = "The login failed: " + (socket.LastError() != TTCPBlockSocket::ErrNone
                                                         ? socket.LastErrorText()
                                                         : std::string("the server gave no answer"));
            return outcome;
        }
        // A plain 281 is accepted only when the library has nothing left to check.
        if (code == 281 && rc == GSASL_OK) {
            outcome.Accepted = true;
            return outcome;
        }
        // A 281 that arrives while the mechanism still needs more leaves rc unchanged, so it falls
        // through to the unproven-login failure.
        if (code == 281 || code == 283) {
            // The server's last word (SCRAM: its proof); the login stands only when it checks out.
            if (code == 283) rc = Step(sasl.Session, data, answer);
            if (rc == GSASL_OK) {
                outcome.Accepted = true;
                return outcome;
            }
            outcome.Reason = "The server accepted the " + mechanism +
                             " login but did not prove that it knows the password; the connection is not "
                             "trusted";
            return outcome;
        }
        if (code != 383) {
            outcome.Reason = "The server refused the " + mechanism + " login: " + EscapeControls(line);
            return outcome;
        }
        // A lone "=" carries empty challenge data, so it is cleared before the step.
        if (data == "=") data.clear();
        rc = Step(sasl.Session, data, answer);
        if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
            // The challenge makes no sense (or the server's proof is wrong): the exchange is
            // cancelled as the protocol allows.
            SendText(socket, "*");
            // The server's reply to the cancel is read and kept as the last status line.
            outcome.StatusLine = socket.RecvString(timeoutMs);
            outcome.Reason = "The " + mechanism + " login was cancelled: " + gsasl_strerror(rc);
            return outcome;
        }
        // An empty answer is sent as "=", because an empty line would carry nothing.
        if (!SendText(socket, answer.empty() ? "=" : answer)) {
            outcome.Reason = "The login failed: " + socket.LastErrorText();
            return outcome;
        }
    }
}

} // namespace tarnel
