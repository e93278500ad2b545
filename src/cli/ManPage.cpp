/*
 * Writes the tarnel-cli manual page in roff man macros to a stream. A fixed title, name, synopsis
 * and description come first, then one subsection per registered verb, then fixed exit status,
 * environment and files sections. Only the verb names and usage text pass through Roff, which
 * escapes backslashes and hyphens and keeps a usage line from being read as a roff request. The
 * fixed text is written already escaped. The version macros fill the title line.
 */
#include "cli/ManPage.h"

#include "Version.h"
#include "cli/Verbs.h"

#include <string>
#include <string_view>

namespace tarnel::cli {

namespace {

// Text as roff reads it: backslashes escaped, hyphens as minus signs (options are typed as such),
// and a line that would start with a control character protected.
std::string Roff(std::string_view text) {
    std::string out;
    // True at the start of the text and right after each newline; these are the only places where
    // a leading '.' or '\'' would start a roff request.
    bool lineStart = true;
    for (char c : text) {
        // The zero-width \& makes a would-be request plain text. For example, "-a\n.b" becomes
        // "\-a\n\&.b": the hyphen becomes a minus sign and the second line is protected.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

} // namespace

void WriteManPage(std::ostream& out) {
    // The .TH fields are name, section 1, an empty date, the version with its build, and the
    // manual's title.
    out << ".TH TARNEL\\-CLI 1 \"\" \"" << TARNEL_VERSION_TEXT << " (build " << TARNEL_BUILD_VERSION
        << ")\" \"User Commands\"\n"
           ".SH NAME\n"
           "tarnel\\-cli \\- the Tarnel newsreader without windows, for scripts and batch use\n"
           ".SH SYNOPSIS\n"
           ".B tarnel\\-cli\n"
           "[\\fBDEBUG\\fR] \\fIVERB\\fR [\\fIARGUMENTS\\fR]\n"
           ".br\n"
           ".B tarnel\\-cli \\-\\-version\n"
           ".br\n"
           ".B tarnel\\-cli \\-\\-help\n"
           ".SH DESCRIPTION\n"
           "\\fBtarnel\\-cli\\fR runs the newsreader's core without its window: it fetches group lists,\n"
           "headers and articles, sends the outbox, searches, organises and backs up, in the same home\n"
           "folder and store as the window program \\fBtarnel\\fR.\n"
           "The first word \\fBDEBUG\\fR also writes the log \\fItarnel.log\\fR in the home folder.\n"
           ".SH VERBS\n"
           "Each verb with its arguments, as \\fBtarnel\\-cli \\-\\-help\\fR shows them.\n";
    for (const TVerb& v : TVerbRegistry::All()) {
        // .nf and .fi keep each usage block as written, with its line breaks and alignment spaces,
        // instead of filling it into a paragraph.
        out << ".SS " << Roff(v.Name) << "\n.nf\n" << Roff(v.Usage) << "\n.fi\n";
    }
    out << ".SH EXIT STATUS\n"
           ".TP\n.B 0\n"
           "Everything asked was done, and every file decoded is complete and intact.\n"
           ".TP\n.B 1\n"
           "Something failed: an input could not be read or decoded, or a file is incomplete or\n"
           "corrupt (its line says why).\n"
           ".TP\n.B 2\n"
           "Bad usage.\n"
           ".SH ENVIRONMENT\n"
           ".TP\n.B TARNEL_HOME\n"
           "The home folder (options, store, log); else \\fI$XDG_DATA_HOME/tarnel/<user>/\\fR\n"
           "(by default \\fI~/.local/share/tarnel/<user>/\\fR).\n"
           ".TP\n.B TARNEL_PROGRAM_DIR\n"
           "The folder of the read-only resources; else \\fIshare/tarnel\\fR beside the program's\n"
           "\\fIbin\\fR folder.\n"
           ".TP\n.B TARNEL_KEYRING\n"
           "\\fBnone\\fR keeps passwords in the store even where the desktop's keyring (the Secret\n"
           "Service) is there. Without a keyring, passwords are kept in the store, readable by\n"
           "this user only, and the first use says so on standard error.\n"
           ".SH FILES\n"
           ".TP\n.I settings.ini\n"
           "The options, in the home folder.\n"
           ".TP\n.I tarnel.db\\fR, \\fIindex.db\n"
           "The store: accounts, groups, headers, articles, folders, the search index.\n";
}

} // namespace tarnel::cli
