#pragma once

#include <string>

namespace tarnel {

// Folder paths returned here always end in "/".

// The per-user home folder holding settings.ini, the store and the log:
// $TARNEL_HOME, else $XDG_DATA_HOME/tarnel/<user>/ (default ~/.local/share/tarnel/<user>/).
// Created with mode 0700 when missing; failure raises EInOutError naming the folder and the
// reason ("Could not create the home folder /path/x/: Permission denied").
std::string CreateHomeDir();

// The read-only program folder (lang.ini, shortcuts.dat, html/, help/):
// $TARNEL_PROGRAM_DIR, else <install prefix>/share/tarnel, else share/tarnel beside the binary.
std::string ProgramDir();

// The user name used for the home folder: the login name trimmed, "default" when blank.
std::string HomeUserName(const std::string& loginName);

// The user's download folder (XDG_DOWNLOAD_DIR, else ~/Downloads), ending in "/".
std::string DownloadDir();

// Appends "/" when missing (an empty path stays empty).
std::string WithTrailingSlash(const std::string& path);

// The path of the running program file's folder, ending in "/".
std::string ExecutableDir();

} // namespace tarnel
