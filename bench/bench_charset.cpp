// Charset conversion and header decoding throughput.

#include "app/Charset.h"
#include "app/FileUtils.h"
#include "app/Rfc2047.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace tarnel;
using Clock = std::chrono::steady_clock;

// Elapsed time from a to b, in seconds as a double.
static double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

int main() {
    // About 1 MB of Cyrillic text in KOI8-R (every byte of 0xC0..0xFF), in lines.
    std::string koi8;
    // Each pass adds 64 bytes and CRLF, 66 in all. The loop stops after 15152 passes, at 1,000,032
    // bytes.
    while (koi8.size() < 1'000'000) {
        for (int c = 0xC0; c <= 0xFF; ++c)
            koi8 += static_cast<char>(c);
        koi8 += "\r\n";
    }
    // The UTF-8 form is the input for the cases converting back from UTF-8.
    std::string utf8 = ConvertCharset(koi8, "KOI8-R", TCharset::Utf8);

    // The first case repeats the second so that any first-use cost shows on its own line.
    struct Case {
        const char* label;
        const std::string* text;
        const char* from;
        TCharset to;
    } cases[] = {{"KOI8-R -> UTF-8 (first run)", &koi8, "KOI8-R", TCharset::Utf8},
                 {"KOI8-R -> UTF-8", &koi8, "KOI8-R", TCharset::Utf8},
                 {"UTF-8 -> KOI8-R", &utf8, "UTF-8", TCharset::Koi8R},
                 {"UTF-8 -> UTF-8 (validity check)", &utf8, "UTF-8", TCharset::Utf8},
                 {"KOI8-R -> CP895 (own table)", &koi8, "KOI8-R", TCharset::Cp895}};
    for (auto& c : cases) {
        const int rounds = 20;
        // The output sizes are summed and printed modulo 10, so the converted results are used.
        size_t sink = 0;
        auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
            sink += ConvertCharset(*c.text, c.from, c.to).size();
        auto t1 = Clock::now();
        // Throughput is counted in input bytes: rounds times input size over the elapsed time.
        std::printf("%-34s %8.1f MB/s (input)   [%zu]\n", c.label,
                    rounds * c.text->size() / 1e6 / Seconds(t0, t1), sink % 10);
    }

    const char* headers[] = {
        "Re: plain ASCII subject line of ordinary length",
        "=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>",
        "=?UTF-8?B?0J/RgNC40LLQtdGCLCDQvNC40YAh?= =?UTF-8?B?INCa0LDQuiDQtNC10LvQsD8=?=",
        "=?iso-2022-jp?B?GyRCJGIkNyRiJDckRyQ5GyhC?= test",
    };
    const int decodes = 200'000;
    size_t sink = 0;
    auto t0 = Clock::now();
    // The four headers are decoded in turn, 50000 times each.
    for (int i = 0; i < decodes; ++i)
        sink += DecodeHeader(headers[i % 4]).size();
    auto t1 = Clock::now();
    std::printf("DecodeHeader (mixed headers)       %8.0f headers/s  (%.2f us each)   [%zu]\n",
                decodes / Seconds(t0, t1), 1e6 * Seconds(t0, t1) / decodes, sink % 10);

    // A UTF-8 subject with non-ASCII letters, encoded alternately as UTF-8 and ISO-8859-1.
    const std::string subject =
        "Re: Gr\u00fc\u00dfe aus K\u00f6ln und \u00fcberall, ein l\u00e4ngerer Betreff";
    const int encodes = 50'000;
    t0 = Clock::now();
    for (int i = 0; i < encodes; ++i)
        sink += EncodeHeader(subject, i % 2 ? "UTF-8" : "ISO-8859-1", 9).size();
    t1 = Clock::now();
    std::printf("EncodeHeader (UTF-8 / ISO-8859-1)  %8.0f headers/s  (%.2f us each)   [%zu]\n",
                encodes / Seconds(t0, t1), 1e6 * Seconds(t0, t1) / encodes, sink % 10);
}
