#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarnel::ui {

// A page of the program folder's "html" folder for the reading pane: its placeholders
// (%%name%%, letter case ignored) replaced by the values, escaped, and its own "tarnel://"
// links keyed with the token. Empty when the page is missing.
std::string InfoPage(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values,
                     const std::string& token);

} // namespace tarnel::ui
