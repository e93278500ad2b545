#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The "Unscramble (ROT-13)" view: the letters a to z and A to Z turned 13 places, every other
// byte (digits, punctuation, UTF-8 sequences) left as it is. Encoding and decoding are the same.
class TRot13 {
  public:
    explicit TRot13(std::string_view text) : Text_(text) {}
    std::string Encode() const;
    std::string Decode() const { return Encode(); }

  private:
    std::string Text_;
};

} // namespace tarnel
