#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// A debug run is one whose first command-line argument, upper-cased, is "DEBUG".
// The program calls SetDebugRun from main() with that argument.
void SetDebugRun(bool debug);
bool IsDebugArgument(std::string_view firstArgument);
bool IsDebug();

// tarnel.log in the home folder, written only in a debug run. OpenLog deletes any previous log
// and starts anew; each line is "dd/mm/yy hh:mm:ss - text" + CR LF, flushed at once, written
// under one lock, control characters of the text escaped (EscapeControls). The file is created
// with mode 0600; when the home folder is open to other users, its first line warns about it.
// Failures to create or write raise EInOutError.
void OpenLog();
void WriteLog(std::string_view message);
void CloseLog();
// The log's path (home folder + "tarnel.log").
std::string LogFileName();

// Diagnostics for a developer watching the program: stderr.
void DebugOutput(std::string_view text);

} // namespace tarnel
