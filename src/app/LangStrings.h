#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

// The message strings of the main window (section "Main") and of the four non-visual classes
// ("ServerClass", "GroupsClass", "NewsMessagesClass", "NewsMessageClass"), each with its
// built-in default. The texts are read from lang.ini on first use and kept for the run.

using TLangDefaults = std::vector<std::pair<std::string, std::string>>;

const TLangDefaults& MainStringDefaults();
// Defaults of one class section; empty for an unknown section.
const TLangDefaults& ClassStringDefaults(std::string_view section);

// A main-window message string by key (section "Main").
std::string MainString(std::string_view key);
// A class message string by section and key.
std::string ClassString(std::string_view section, std::string_view key);

// Drops the loaded texts (after FreeLangFile, or when lang.ini changes in tests).
void ReloadLangStrings();

} // namespace tarnel
