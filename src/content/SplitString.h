#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The word wrapper applied to an outgoing body. Each input line is wrapped on its own; an empty
// line stays one empty line. Words are taken with the one blank that follows them, and a piece
// ends before the word that would bring it, with that word and its blank, to Width characters or
// more (pieces keep their trailing blanks). Text without a blank within its first Width
// characters is cut after Width characters. Characters are UTF-8 characters: a piece never ends
// inside one.
class TSplitString {
  public:
    TSplitString(const std::vector<std::string>& lines, int width);

    int Count() const { return static_cast<int>(Wrapped_.size()); }
    const std::string& Line(int index) const { return Wrapped_.at(static_cast<size_t>(index)); }
    const std::vector<std::string>& Lines() const { return Wrapped_; }
    int Width() const { return Width_; }

    // One line wrapped, appended to out.
    static void WrapLine(std::string_view line, int width, std::vector<std::string>& out);

  private:
    std::vector<std::string> Wrapped_;
    std::vector<std::string> Input_;
    int Width_;
};

} // namespace tarnel
