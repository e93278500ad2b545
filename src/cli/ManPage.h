#pragma once

#include <ostream>

namespace tarnel::cli {

// The manual page tarnel-cli(1) in roff (man macros), from the verb table that the help shows:
// every verb with its usage lines as the help gives them.
void WriteManPage(std::ostream& out);

} // namespace tarnel::cli
