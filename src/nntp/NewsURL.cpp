#include "nntp/NewsURL.h"

#include "app/Log.h"
#include "app/TextUtils.h"

namespace tarnel {

bool ParseNewsURL(std::string_view url, TNewsURL& out) {
    const bool trace = IsDebug();
    if (trace) DebugOutput("URL passed : " + EscapeControls(url));
    bool valid = false;
    for (std::string_view scheme : {"NEWS://", "NNTP://"}) {
        if (url.size() >= scheme.size() && UpperCase(url.substr(0, scheme.size())) == scheme) {
            url.remove_prefix(scheme.size());
            valid = true;
            if (trace) DebugOutput("URL appears to be valid");
        }
    }
    if (!valid) return false;
    size_t slash = url.find('/');
    out.Server = std::string(url.substr(0, slash));
    out.Group = slash == std::string_view::npos ? std::string() : std::string(url.substr(slash + 1));
    if (trace) {
        DebugOutput("Server name extracted as : " + EscapeControls(out.Server));
        DebugOutput("Group name extracted as : " + EscapeControls(out.Group));
    }
    return true;
}

} // namespace tarnel
