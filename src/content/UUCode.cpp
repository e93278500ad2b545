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

bool TUULineDecoder::Line(std::string_view line, std::string& out) {
    if (Ended_) return false;
    if (line.size() > 80) line = line.substr(0, 80);
    const unsigned n = line.empty() ? 0 : UUValue(line[0]);
    if (n == 0) {
        Ended_ = true;
        return false;
    }
    if (!Begun_) {
        if (line.find("begin") != std::string_view::npos) {
            Begun_ = true;
            Mode_ = line.size() > 6 ? std::string(line.substr(6, 3)) : std::string();
        }
        return true;
    }
    if (line.starts_with("end")) {
        Ended_ = true;
        return false;
    }
    unsigned owed = n;
    for (size_t i = 1; owed > 0 && i < line.size() + 3; i += 4) {
        auto val = [&](size_t k) { return k < line.size() ? UUValue(line[k]) : 0u; };
        unsigned p = val(i), q = val(i + 1), r = val(i + 2), s = val(i + 3);
        const char bytes[3] = {static_cast<char>((p << 2) | (q >> 4)), static_cast<char>((q << 4) | (r >> 2)),
                               static_cast<char>((r << 6) | s)};
        unsigned k = owed < 3 ? owed : 3;
        out.append(bytes, k);
        owed -= k;
    }
    return true;
}

TCodecResult TUUCode::Decode(std::istream& source, std::ostream& dest, const std::string& destFileName) {
    const int64_t size = RemainingSize(source);
    if (size == 0) throw EUUError("Empty source stream");
    const int64_t start = static_cast<int64_t>(source.tellg());
    TUULineDecoder decoder;
    TCodecResult result;
    std::string raw, line, out;
    while (std::getline(source, raw)) {
        line.clear();
        for (char c : raw)
            if (c != '\r') line.push_back(c);
        const bool begun = decoder.Begun();
        out.clear();
        if (!decoder.Line(line, out)) break;
        if (begun && OnDecode && size > 0) {
            auto pos = source.tellg();
            int64_t at = pos < 0 ? size : static_cast<int64_t>(pos) - start;
            OnDecode(static_cast<int>(at * 100 / size));
        }
        dest.write(out.data(), static_cast<std::streamsize>(out.size()));
        result.Bytes += static_cast<int64_t>(out.size());
    }
    if (!decoder.Begun()) throw EUUError("No begin line");
    result.Complete = decoder.Complete();
    if (decoder.Mode() == "444" && !destFileName.empty()) {
        dest.flush();
        struct stat st {};
        if (::stat(destFileName.c_str(), &st) == 0)
            ::chmod(destFileName.c_str(), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    return result;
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

void TBase64Decoder::Feed(std::string_view text, std::string& out) {
    for (char ch : text) {
        const int v = kBase64Values[static_cast<unsigned char>(ch)];
        if (v < 0) {
            if (ch == '=' && Pending_ >= 2) PaddedAfterLast_ = true;
            continue;
        }
        SawData_ = true;
        PaddedAfterLast_ = false;
        Acc_ = (Acc_ << 6) | static_cast<unsigned>(v);
        if (++Pending_ == 4) {
            const char bytes[3] = {static_cast<char>(Acc_ >> 16), static_cast<char>(Acc_ >> 8),
                                   static_cast<char>(Acc_)};
            out.append(bytes, 3);
            Acc_ = Pending_ = 0;
        }
    }
}

void TBase64Decoder::Finish(std::string& out) {
    if (Pending_ == 2) {
        out.push_back(static_cast<char>(Acc_ >> 4));
    } else if (Pending_ == 3) {
        out.push_back(static_cast<char>(Acc_ >> 10));
        out.push_back(static_cast<char>(Acc_ >> 2));
    }
}

TCodecResult Base64Decode(std::istream& source, std::ostream& dest) {
    char in[kBase64Chunk];
    std::string out;
    TBase64Decoder decoder;
    TCodecResult result;
    for (;;) {
        source.read(in, sizeof in);
        size_t n = static_cast<size_t>(source.gcount());
        if (n == 0) break;
        out.clear();
        decoder.Feed(std::string_view(in, n), out);
        dest.write(out.data(), static_cast<std::streamsize>(out.size()));
        result.Bytes += static_cast<int64_t>(out.size());
    }
    out.clear();
    decoder.Finish(out);
    dest.write(out.data(), static_cast<std::streamsize>(out.size()));
    result.Bytes += static_cast<int64_t>(out.size());
    result.Complete = decoder.Complete();
    return result;
}

} // namespace tarnel
