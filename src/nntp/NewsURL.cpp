/*
 * Parses news, nntp and snews URLs into a TNewsURL. ParseNewsURL checks the scheme, drops a query
 * or fragment, and hands a "//" authority to ParseAuthority for the host and port. It then reads
 * the rest, percent-decoded, as a Message-ID, a group, or for nntp a group and article number.
 * Debug output traces each step when debugging is on.
 */
#include "nntp/NewsURL.h"

#include "app/Log.h"
#include "app/TextUtils.h"

#include <charconv>

namespace tarnel {

namespace {

// -1 for anything that is not a hexadecimal digit, in either letter case.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" escapes decoded; a "%" without two hex digits stays as it is.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size makes sure both digits exist: "a%2Fb" gives "a/b", while "100%" and "%4"
        // stay as they are.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "[user@]host[:port]" into the URL; false for a bad port.
bool ParseAuthority(std::string_view authority, TNewsURL& out) {
    // User information ends at the last '@', so "a@b@host" leaves "host".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        // The brackets of an IPv6 address stay in the host: "[::1]:563" gives Server "[::1]" and
        // Port 563.
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
        }
    } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (!port.empty()) {
        int n = 0;
        // Allowing at most five digits keeps from_chars within int before the range check; "host:"
        // has an empty port and leaves Port at 0.
        if (!AllDigits(port) || port.size() > 5 ||
            std::from_chars(port.data(), port.data() + port.size(), n).ec != std::errc() || n < 1 ||
            n > 65535)
            return false;
        out.Port = n;
    }
    out.Server = PercentDecoded(host);
    return true;
}

} // namespace

bool ParseNewsURL(std::string_view url, TNewsURL& out) {
    const bool trace = IsDebug();
    if (trace) DebugOutput("URL passed : " + EscapeControls(url));
    // Starts from a default TNewsURL, so no field of an earlier parse carries over.
    out = TNewsURL();
    size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string scheme = UpperCase(url.substr(0, colon));
    if (scheme != "NEWS" && scheme != "NNTP" && scheme != "SNEWS") return false;
    out.Secure = scheme == "SNEWS";
    std::string_view rest = url.substr(colon + 1);
    // Query and fragment are cut off before the authority is read, so a '?' or '#' never becomes
    // part of the host or the path.
    if (size_t end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    const bool withServer = rest.size() >= 2 && rest.substr(0, 2) == "//";
    if (withServer) {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (!ParseAuthority(rest.substr(0, slash), out)) return false;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // nntp: names a group on a server, always.
    if (scheme == "NNTP" && out.Server.empty()) return false;
    if (trace) DebugOutput("URL appears to be valid");

    std::string path = PercentDecoded(rest);
    if (scheme != "NNTP" && path.find('@') != std::string::npos) {
        if (path.size() >= 2 && path.front() == '<' && path.back() == '>')
            path = path.substr(1, path.size() - 2);
        for (unsigned char c : path)
            if (c <= ' ' || c == 0x7f || c == '<' || c == '>') return false;
        out.MessageID = "<" + path + ">";
    } else if (scheme == "NNTP") {
        // nntp://server/group/number
        size_t slash = path.find('/');
        out.Group = path.substr(0, slash);
        if (slash != std::string::npos) {
            std::string_view number = std::string_view(path).substr(slash + 1);
            if (!AllDigits(number) ||
                std::from_chars(number.data(), number.data() + number.size(), out.Article).ec != std::errc())
                return false;
        }
    } else {
        // "news:*" (every group) names none.
        out.Group = path == "*" ? std::string() : path;
    }
    if (trace) {
        DebugOutput("Server name extracted as : " + EscapeControls(out.Server));
        DebugOutput("Group name extracted as : " + EscapeControls(out.Group));
        if (!out.MessageID.empty()) DebugOutput("Message-ID extracted as : " + EscapeControls(out.MessageID));
    }
    return true;
}

} // namespace tarnel
