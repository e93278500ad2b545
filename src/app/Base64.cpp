/*
 * Encodes Base64 by handing pieces to OpenSSL's EVP_EncodeBlock, and decodes it with a
 * table-driven decoder of its own. kValues maps each byte to its 6-bit value or -1, and
 * IsBase64Char, the strict check and TBase64Decoder all read it. Base64DecodeStrict checks padding
 * and the alphabet first, then runs the lenient decoder with one Feed and a Finish. The decoder
 * carries a partial group in Acc_ and Pending_ between Feed calls, so pieces may split groups
 * anywhere.
 */
#include "app/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace tarnel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeValues() {
    std::array<int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kValues = MakeValues();

// Bytes given to OpenSSL at a time: a whole number of groups, well inside its int lengths.
constexpr size_t kEncodeStep = 3 * 1024 * 1024;
constexpr size_t kLineBytes = 57;

// Appends the groups of up to kEncodeStep bytes.
void EncodeInto(std::string_view bytes, std::string& out) {
    const size_t at = out.size();
    // EVP_EncodeBlock writes a terminating zero after the groups.
    out.resize(at + (bytes.size() + 2) / 3 * 4 + 1);
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // n leaves out the terminating zero, so the zero is dropped here: 5 bytes get room for 9 and
    // end as 8 characters.
    out.resize(at + static_cast<size_t>(n));
}

} // namespace

bool IsBase64Char(char c) {
    return kValues[static_cast<unsigned char>(c)] >= 0;
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + 1);
    for (size_t at = 0; at < bytes.size(); at += kEncodeStep)
        EncodeInto(bytes.substr(at, kEncodeStep), out);
    return out;
}

void AppendBase64Lines(std::string_view bytes, std::string& out) {
    // 78 per line is 76 characters plus CR LF; the extra 1 covers the zero EncodeInto writes
    // before trimming it.
    out.reserve(out.size() + (bytes.size() + kLineBytes - 1) / kLineBytes * 78 + 1);
    for (size_t at = 0; at < bytes.size(); at += kLineBytes) {
        EncodeInto(bytes.substr(at, kLineBytes), out);
        out += "\r\n";
    }
}

std::optional<std::string> Base64DecodeStrict(std::string_view text) {
    size_t pad = 0;
    while (!text.empty() && text.back() == '=' && pad < 3)
        text.remove_suffix(1), ++pad;
    // "QQ==" leaves 2 characters and a pad of 2, accepted; "QQ" with no pad is accepted; "QQ="
    // gives 2 + 1 = 3, not a multiple of 4, rejected; "QQ===" reaches a pad of 3, rejected.
    if (pad > 2 || text.size() % 4 == 1 || (pad > 0 && (text.size() + pad) % 4 != 0)) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), IsBase64Char)) return std::nullopt;
    TBase64Decoder decoder;
    std::string out;
    // Only alphabet characters remain, so Feed never stops early, and Finish emits the 1 or 2
    // bytes of a short last group.
    decoder.Feed(text, out);
    decoder.Finish(out);
    return out;
}

void TBase64Decoder::Feed(std::string_view text, std::string& out) {
    if (Ended_) return;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    const size_t start = out.size();
    // Room for each whole group of this text, plus 3 bytes for a group completed by characters
    // held from an earlier call.
    out.resize(start + text.size() / 4 * 3 + 3);
    char* o = out.data() + start;
    while (p < end) {
        // Whole groups of four characters of the alphabet, the bulk of any MIME body.
        if (Pending_ == 0) {
            while (end - p >= 4) {
                const int a = kValues[p[0]], b = kValues[p[1]], c = kValues[p[2]], d = kValues[p[3]];
                // Any -1 sets the sign bit of the OR, so a group holding a line break, "=" or junk
                // drops to the character loop.
                if ((a | b | c | d) < 0) break;
                // "TWFu" gives 19, 22, 5 and 46, packed as 0x4D616E: the bytes "Man".
                const auto v = static_cast<uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
                o[0] = static_cast<char>(v >> 16);
                o[1] = static_cast<char>(v >> 8);
                o[2] = static_cast<char>(v);
                o += 3;
                p += 4;
            }
            if (p == end) break;
        }
        // Anything else a character at a time.
        const unsigned char ch = *p++;
        const int v = kValues[ch];
        if (v < 0) {
            // An "=" after 0 or 1 characters of a group is skipped like junk; Pending_ stays 2 or
            // 3 here, so Finish still emits the bytes.
            if (ch == '=' && Pending_ >= 2) {
                Ended_ = true;
                break;
            }
            continue;
        }
        Acc_ = (Acc_ << 6) | static_cast<uint32_t>(v);
        if (++Pending_ == 4) {
            o[0] = static_cast<char>(Acc_ >> 16);
            o[1] = static_cast<char>(Acc_ >> 8);
            o[2] = static_cast<char>(Acc_);
            o += 3;
            Acc_ = Pending_ = 0;
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

void TBase64Decoder::Finish(std::string& out) {
    // Two characters hold 12 bits with the byte in the top 8; three hold 18 bits, two bytes; a
    // single character gives nothing.
    if (Pending_ == 2) {
        out.push_back(static_cast<char>(Acc_ >> 4));
    } else if (Pending_ == 3) {
        out.push_back(static_cast<char>(Acc_ >> 10));
        out.push_back(static_cast<char>(Acc_ >> 2));
    }
}

} // namespace tarnel
