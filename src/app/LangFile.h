#pragma once

#include <string>
#include <string_view>

namespace tarnel {

class TIniDocument;

// The language file "lang.ini" in the program folder. Opened on first use; a missing or
// unreadable file gives every text its built-in default. Sections and keys compare without
// regard to case; values are used verbatim.
std::string LangString(std::string_view section, std::string_view key, std::string_view defaultText);

// The open language document (opened on first use); never null.
const TIniDocument& LangFile();

// Forgets the open language file; the next use reads it again (program end, tests).
void FreeLangFile();

} // namespace tarnel
