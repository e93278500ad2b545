#pragma once

#include <string>

namespace tarnel::cli {

// A secret (a password) asked for with "-" in the place of its value, so that it never shows in
// the process list: one line from standard input, or, when standard input is a terminal, typed at
// a prompt written to standard error, without echo. The line end is not part of the secret.
// Raises Exception when no line could be read.
std::string ReadSecret(const std::string& prompt);

} // namespace tarnel::cli
