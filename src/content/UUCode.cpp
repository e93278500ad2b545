/*
 * Uuencodes and uudecodes streams, and moves streams through MIME Base64. Encode reads 45-byte
 * groups and writes one line per group, led by a length character. TUULineDecoder turns single
 * lines back into bytes and keeps the begin and end state. Decode drives that decoder over the
 * stream's lines, writing as it goes and giving progress relative to the starting position.
 * Base64Encode and Base64Decode move fixed-size chunks through AppendBase64Lines and
 * TBase64Decoder.
 */
#include "content/UUCode.h"

#include "app/Base64.h"

#include <cstdint>
#include <sys/stat.h>

namespace tarnel {

namespace {

// Size of a stream from its current position to its end (the position is kept).
int64_t RemainingSize(std::istream& s) {
    // A stream that cannot report its position gives -1: Encode then refuses it, and Decode runs
    // without progress.
    auto start = s.tellg();
    if (start < 0) return -1;
    s.seekg(0, std::ios::end);
    auto end = s.tellg();
    s.seekg(start);
    return static_cast<int64_t>(end - start);
}

char UUChar(unsigned v) {
    // Zero becomes "`" rather than a space; 1 to 63 become the characters 33 to 95.
    return v == 0 ? '`' : static_cast<char>(v + 32);
}
unsigned UUValue(char c) {
    // The mask makes "`" and a space both read 0; "M" reads 45, the length of a full line.
    return static_cast<unsigned>(static_cast<unsigned char>(c) - 32) & 63;
}

constexpr size_t kBase64Chunk = 10944; // 192 lines of 57 bytes

} // namespace

void TUUCode::Encode(std::istream& source, std::ostream& dest, const std::string& fileName) {
    const int64_t size = RemainingSize(source);
    if (size <= 0) throw EUUError("Empty source stream");
    std::string mode = "644";
    struct stat st {};
    // A failing stat, an empty name or any write bit leaves the mode at 644.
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
            // Bytes past the group's end count as 0, so a short group still gives four characters.
            // For example, n = 4 makes 1 + 8 characters, and the length character tells the
            // decoder to keep only 4 bytes.
            unsigned b0 = in[i], b1 = i + 1 < n ? in[i + 1] : 0, b2 = i + 2 < n ? in[i + 2] : 0;
            line += UUChar(b0 >> 2);
            line += UUChar(((b0 << 4) & 48) | (b1 >> 4));
            line += UUChar(((b1 << 2) & 60) | (b2 >> 6));
            line += UUChar(b2 & 63);
        }
        dest << line << "\r\n";
        if (OnEncode) OnEncode(static_cast<int>(done * 100 / size));
        // A short read means the source is used up; a full last read ends on the next pass with a
        // count of 0.
        if (n < 45) break;
    }
    dest << "`\r\nend\r\n";
}

bool TUULineDecoder::Line(std::string_view line, std::string& out) {
    if (Ended_) return false;
    if (line.size() > 80) line = line.substr(0, 80);
    const unsigned n = line.empty() ? 0 : UUValue(line[0]);
    // Checked before the begin test, so an empty line or one led by "`" ahead of the begin line
    // also ends the decoder, which then never begins.
    if (n == 0) {
        Ended_ = true;
        return false;
    }
    if (!Begun_) {
        if (line.find("begin") != std::string_view::npos) {
            Begun_ = true;
            // "begin 644 x" gives "644".
            Mode_ = line.size() > 6 ? std::string(line.substr(6, 3)) : std::string();
        }
        return true;
    }
    if (line.starts_with("end")) {
        Ended_ = true;
        return false;
    }
    unsigned owed = n;
    // Groups of four characters start at index 1. Characters past the line's end read as 0, and
    // only the owed bytes are kept: n = 4 gives 3 bytes from the first group and 1 from the
    // second.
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
        // Taken before the call, so progress is given only for lines after the begin line, not for
        // the begin line or anything before it.
        const bool begun = decoder.Begun();
        out.clear();
        if (!decoder.Line(line, out)) break;
        if (begun && OnDecode && size > 0) {
            auto pos = source.tellg();
            // A failed position counts as the whole size, giving 100.
            int64_t at = pos < 0 ? size : static_cast<int64_t>(pos) - start;
            OnDecode(static_cast<int>(at * 100 / size));
        }
        dest.write(out.data(), static_cast<std::streamsize>(out.size()));
        result.Bytes += static_cast<int64_t>(out.size());
    }
    if (!decoder.Begun()) throw EUUError("No begin line");
    result.Complete = decoder.Complete();
    // The stream is flushed so pending data reaches the file before its write bits are taken away;
    // the other mode bits stay.
    if (decoder.Mode() == "444" && !destFileName.empty()) {
        dest.flush();
        struct stat st {};
        if (::stat(destFileName.c_str(), &st) == 0)
            ::chmod(destFileName.c_str(), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    return result;
}

void Base64Encode(std::istream& source, std::ostream& dest) {
    // 57 bytes make one 76-character line, so each full chunk ends on a line boundary and only the
    // very last line can be short.
    std::string in(kBase64Chunk, '\0'), out;
    bool written = false;
    for (;;) {
        source.read(in.data(), static_cast<std::streamsize>(kBase64Chunk));
        const size_t n = static_cast<size_t>(source.gcount());
        if (n == 0) break;
        out.clear();
        // The line break after a line goes out with the next line: the final line has none.
        if (written) out += "\r\n";
        AppendBase64Lines(std::string_view(in.data(), n), out);
        // Drops the CR LF after the chunk's last line; the next chunk puts it back in front of
        // itself.
        out.resize(out.size() - 2);
        dest.write(out.data(), static_cast<std::streamsize>(out.size()));
        written = true;
        if (n < kBase64Chunk) break;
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
    // After the last chunk, Finish gives the bytes of a trailing partial group.
    decoder.Finish(out);
    dest.write(out.data(), static_cast<std::streamsize>(out.size()));
    result.Bytes += static_cast<int64_t>(out.size());
    result.Complete = decoder.Complete();
    return result;
}

} // namespace tarnel
