// "settings get NAME" and "settings set NAME VALUE".

#include "app/Settings.h"
#include "app/TextUtils.h"
#include "cli/SecretInput.h"
#include "cli/Verbs.h"

#include <iostream>

namespace tarnel::cli {

namespace {

// Accepts true/yes/on and false/no/off in any case and with blanks around them; any other text
// goes to ParseInt, where nonzero means true. For example, " On " gives true, "0" gives false, and
// "maybe" gives nullopt, which the set branch turns into EUsage.
std::optional<bool> ParseBoolean(const std::string& text) {
    std::string t = LowerCase(Trim(text));
    if (t == "true" || t == "yes" || t == "on") return true;
    if (t == "false" || t == "no" || t == "off") return false;
    if (auto n = ParseInt(t)) return *n != 0;
    return std::nullopt;
}

int RunSettings(const TArgs& a) {
    const auto& p = a.Positional();
    if (p.empty()) throw EUsage("missing get or set");
    const std::string& action = p[0];
    if (action != "get" && action != "set") throw EUsage("unknown action '" + action + "'");
    // Get takes exactly the action and NAME, and set takes the action, NAME and VALUE. After this
    // check, p[1] and p[2] are in range.
    a.ExpectPositional(action == "get" ? 2 : 3, action == "get" ? 2 : 3);
    // --show-secret is one flag for the whole verb, so the argument reader accepts it with set as
    // well; it is refused here instead.
    if (action == "set" && a.Flag("--show-secret")) throw EUsage("--show-secret goes with get");
    const TOptionDef* option = TSettings::FindOption(p[1]);
    if (!option) throw EUsage("unknown option '" + p[1] + "'");
    // Decides both whether get hides the value and whether set treats "-" as a request to read it.
    const bool secret = TSettings::IsSecret(*option);

    TSettings& s = Settings();
    if (action == "get") {
        if (secret && !a.Flag("--show-secret")) {
            // A password is printed only when asked for by name: it would end up in a terminal's
            // scroll-back or a script's log.
            std::cerr << "tarnel-cli settings: " << option->Name
                      << (s.GetString(option->Name).empty() ? " is not set"
                                                            : " is set (--show-secret prints it)")
                      << "\n";
            return 0;
        }
        switch (option->Type) {
        case TOptionType::Boolean:
            std::cout << (s.GetBoolean(option->Name) ? "true" : "false") << "\n";
            break;
        case TOptionType::String:
            std::cout << s.GetString(option->Name) << "\n";
            break;
        // Every type other than Boolean and String is read and printed as an integer.
        default:
            std::cout << s.GetInteger(option->Name) << "\n";
        }
        return 0;
    }
    // "-" for a password: from standard input or a prompt, never from the command line.
    const std::string value = secret && p[2] == "-" ? ReadSecret(option->Name + ": ") : p[2];
    switch (option->Type) {
    case TOptionType::Boolean: {
        auto b = ParseBoolean(value);
        if (!b) throw EUsage(option->Name + " takes true or false, not '" + value + "'");
        s.SetBoolean(option->Name, *b);
        break;
    }
    case TOptionType::String:
        // One line per value, as the options dialog's fields hold them.
        if (value.find_first_of("\r\n") != std::string::npos)
            throw EUsage(option->Name + " takes a single line; the value holds a line break");
        s.SetString(option->Name, value);
        break;
    // A value that ParseInt cannot read is a usage error, and nothing is stored.
    default: {
        auto n = ParseInt(value);
        if (!n) throw EUsage(option->Name + " takes a number, not '" + value + "'");
        s.SetInteger(option->Name, *n);
    }
    }
    return 0;
}

} // namespace

// Runs at static initialisation. "--show-secret" has no "=", so it is a flag, and it must appear
// in the usage text or Problems stops the program.
TARNEL_CLI_VERB("settings",
                "settings get NAME [--show-secret] | settings set NAME VALUE\n"
                "                                          read or write an option of settings.ini; a\n"
                "                                          password is printed only with --show-secret,\n"
                "                                          and VALUE - reads it from standard input (on a\n"
                "                                          terminal: a prompt, without echo)",
                "--show-secret", RunSettings)

} // namespace tarnel::cli
