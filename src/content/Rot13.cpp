/*
 * Rotates each ASCII letter of the stored text 13 places within its case and copies all other
 * bytes unchanged.
 */
#include "content/Rot13.h"

namespace tarnel {

std::string TRot13::Encode() const {
    std::string out = Text_;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
    return out;
}

} // namespace tarnel
