#include "content/UUCode.h"

#include <array>
#include <cstdint>
#include <sys/stat.h>

namespace tarnel {

namespace {

// Size of a stream from its current position to its end (the position is kept).
int64_t RemainingSize(std::istream& s) {
    auto start = s.tellg();
    if (start < 0) return -1;
    s.seekg(0, std::ios::end);
    auto end = s.tellg();
    s.seekg(start);
    return static_cast<int64_t>(end - start);
}

char UUChar(unsigned v) {
    return v == 0 ? '`' : static_cast<char>(v + 32);
}
unsigned UUValue(char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c) - 32) & 63;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeBase64Values() {
    std::array<int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kBase64Values = MakeBase64Values();

constexpr size_t kBase64Chunk = 10944; // 192 lines of 57 bytes

} // namespace

void TUUCode::Encode(std::istream& source, std::ostream& dest, const std::string& fileName) {
    const int64_t size = RemainingSize(source);
    if (size <= 0) throw EUUError("Empty source stream");
    std::string mode = "644";
    struct stat st {};
    if (!fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        mode = "444";
    size_t slash = fileName.rfind('/');
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    dest << "begin " << mode << " " << name << "\r\n";
    int64_t done = 0;
    unsigned char in[45];
    std::string line;
    for (;;) {
        source.read(reinterpret_cast<char*>(in), 45);
        size_t n = static_cast<size_t>(source.gcount());
        if (n == 0) break;
        done += static_cast<int64_t>(n);
        line.assign(1, UUChar(static_cast<unsigned>(n)));
        for (size_t i = 0; i < n; i += 3) {
            unsigned b0 = in[i], b1 = i + 1 < n ? in[i + 1] : 0, b2 = i + 2 < n ? in[i + 2] : 0;
            line += UUChar(b0 >> 2);
            line += UUChar(((b0 << 4) & 48) | (b1 >> 4));
            line += UUChar(((b1 << 2) & 60) | (b2 >> 6));
            line += UUChar(b2 & 63);
        }
        dest << line << "\r\n";
        if (OnEncode) OnEncode(static_cast<int>(done * 100 / size));
        if (n < 45) break;
    }
    dest << "`\r\nend\r\n";
}

void TUUCode::Decode(std::istream& source, std::ostream& dest, const std::string& destFileName) {
    const int64_t size = RemainingSize(source);
    if (size == 0) throw EUUError("Empty source stream");
    const int64_t start = static_cast<int64_t>(source.tellg());
    bool begun = false;
    std::string mode, raw, line;
    while (std::getline(source, raw)) {
        line.clear();
        for (char c : raw)
            if (c != '\r') line.push_back(c);
        if (line.size() > 80) line.resize(80);
        unsigned n = line.empty() ? 0 : UUValue(line[0]);
        if (n == 0) break;
        if (!begun) {
            if (line.find("begin") != std::string::npos) {
                begun = true;
                mode = line.size() > 6 ? line.substr(6, 3) : std::string();
            }
            continue;
        }
        if (line.compare(0, 3, "end") == 0) break;
        if (OnDecode && size > 0) {
            auto pos = source.tellg();
            int64_t at = pos < 0 ? size : static_cast<int64_t>(pos) - start;
            OnDecode(static_cast<int>(at * 100 / size));
        }
        char out[3];
        unsigned owed = n;
        for (size_t i = 1; owed > 0 && i < line.size() + 3; i += 4) {
            auto val = [&](size_t k) { return k < line.size() ? UUValue(line[k]) : 0u; };
            unsigned p = val(i), q = val(i + 1), r = val(i + 2), s = val(i + 3);
            out[0] = static_cast<char>((p << 2) | (q >> 4));
            out[1] = static_cast<char>((q << 4) | (r >> 2));
            out[2] = static_cast<char>((r << 6) | s);
            unsigned k = owed < 3 ? owed : 3;
            dest.write(out, k);
            owed -= k;
        }
    }
    if (!begun) throw EUUError("No begin line");
    if (mode == "444" && !destFileName.empty()) {
        dest.flush();
        struct stat st {};
        if (::stat(destFileName.c_str(), &st) == 0)
            ::chmod(destFileName.c_str(), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
    }
}

void Base64Encode(std::istream& source, std::ostream& dest) {
    std::string in(kBase64Chunk, '\0'), out;
    auto encodeGroup = [&](const unsigned char* p, size_t n) {
        unsigned v = (p[0] << 16) | ((n > 1 ? p[1] : 0) << 8) | (n > 2 ? p[2] : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[v & 63] : '=';
    };
    for (;;) {
        source.read(in.data(), static_cast<std::streamsize>(kBase64Chunk));
        size_t n = static_cast<size_t>(source.gcount());
        if (n == 0) break;
        const auto* p = reinterpret_cast<const unsigned char*>(in.data());
        out.clear();
        const bool last = n < kBase64Chunk;
        for (size_t at = 0; at < n; at += 57) {
            size_t lineLen = n - at < 57 ? n - at : 57;
            for (size_t i = 0; i < lineLen; i += 3)
                encodeGroup(p + at + i, lineLen - i < 3 ? lineLen - i : 3);
            // The final line of the output has no line break after it.
            if (!(last && at + lineLen >= n)) out += "\r\n";
        }
        dest.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (last) break;
    }
}

void Base64Decode(std::istream& source, std::ostream& dest) {
    char in[kBase64Chunk];
    std::string out;
    unsigned acc = 0, pending = 0;
    for (;;) {
        source.read(in, sizeof in);
        size_t n = static_cast<size_t>(source.gcount());
        if (n == 0) break;
        out.clear();
        for (size_t i = 0; i < n; ++i) {
            int v = kBase64Values[static_cast<unsigned char>(in[i])];
            if (v < 0) continue;
            acc = (acc << 6) | static_cast<unsigned>(v);
            if (++pending == 4) {
                out += static_cast<char>(acc >> 16);
                out += static_cast<char>(acc >> 8);
                out += static_cast<char>(acc);
                acc = pending = 0;
            }
        }
        dest.write(out.data(), static_cast<std::streamsize>(out.size()));
    }
    if (pending == 2) {
        char b = static_cast<char>(acc >> 4);
        dest.write(&b, 1);
    } else if (pending == 3) {
        char b[2] = {static_cast<char>(acc >> 10), static_cast<char>(acc >> 2)};
        dest.write(b, 2);
    }
}

} // namespace tarnel
