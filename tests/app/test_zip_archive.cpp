/*
 * Tests WriteZip, ExtractZip and ZipEntryNames from the outside. Each test writes source files
 * under a scratch home, packs, lists and unpacks them, then checks both the result and what the
 * folders hold afterwards. Archives that WriteZip would never make are built directly with libzip
 * by MakeRawZip. Patch, LieAboutSize or a single flipped byte then change them at the byte level,
 * so ExtractZip meets names, file types, sizes and damage it must refuse. Before each test the
 * fixture creates sources, out and stage, and several checks expect the scratch listing to be
 * exactly those three names.
 */
#include "app/ZipArchive.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace tarnel;
using tarnel::test::TTestHome;
using tarnel::test::WriteFile;
namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes through a stream iterator; a file that cannot be opened reads as an
// empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a shorter write never leaves the tail of an earlier, longer file behind.
void WriteAllBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Only the top level is listed, and it is sorted so that comparisons do not depend on the order
// the directory yields entries.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only lowercase letters come from the seeded generator, so one seed always gives the same text
// and it deflates well. It also can never contain the uppercase "PK" that starts the zip headers
// the byte-level helpers below search for.
std::string RandomText(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, ' ');
    for (char& c : s)
        c = static_cast<char>('a' + rng() % 26);
    return s;
}

// Uses the full byte range, so the data hardly compresses; the 3 MiB database in the round trip
// keeps the packed-to-unpacked ratio near one.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// An archive written straight through libzip, so entries can be what WriteZip never makes.
struct TRawEntry {
    std::string Name;
    std::string Data;
    // Goes into the upper 16 bits of the external attributes, where Unix zip readers take the file
    // type and permission bits; S_IFLNK or S_IFIFO here makes a link or pipe entry.
    zip_uint32_t UnixMode = S_IFREG | 0644;
    // ZIP_CM_STORE keeps the data uncompressed in the archive, so a flipped byte changes the
    // content itself.
    zip_int32_t Method = ZIP_CM_DEFLATE;
};

void MakeRawZip(const fs::path& path, const std::vector<TRawEntry>& entries) {
    int code = 0;
    // ZIP_TRUNCATE replaces whatever is already at the path, because the hostile-archive loop
    // reuses one archive name for every case.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(zip, nullptr);
    for (const TRawEntry& e : entries) {
        // With freep 0 libzip does not take the buffer, and it reads the data only at zip_close,
        // so the entries vector must stay alive until the close below.
        zip_source_t* src = zip_source_buffer(zip, e.Data.data(), e.Data.size(), 0);
        // ZIP_FL_ENC_RAW stores the name bytes as given, so "..", a leading slash, backslashes and
        // escape characters reach the archive unchanged for ExtractZip to judge.
        zip_int64_t i = zip_file_add(zip, e.Name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << e.Name << ": " << zip_strerror(zip);
        zip_set_file_compression(zip, i, e.Method, 6);
        // Shifting by 16 puts the mode in the Unix half of the attribute word; for a link entry
        // the data ("/etc/passwd") is the link target.
        zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, e.UnixMode << 16);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// Replaces every occurrence of a byte string of the same length.
void Patch(const fs::path& path, const std::string& from, const std::string& to) {
    std::string bytes = ReadAll(path);
    size_t at = 0, count = 0;
    // The search restarts at the replaced spot, and since from and to have the same length no
    // offset stored elsewhere in the archive moves.
    while ((at = bytes.find(from, at)) != std::string::npos) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    // Fails the helper when the string is absent, so a case never silently tests an unaltered
    // archive.
    ASSERT_GT(count, 0u);
    WriteAllBytes(path, bytes);
}

// Zip header fields are little-endian, so the lowest byte goes first.
void PutLE32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Sets the unpacked size of the last entry in both its local and its central header.
void LieAboutSize(const fs::path& path, uint32_t size) {
    std::string bytes = ReadAll(path);
    // rfind picks the last local header, that is, the last entry; its uncompressed size sits 22
    // bytes past the signature under the zip format.
    PutLE32(bytes, bytes.rfind("PK\x03\x04") + 22, size);
    // In a central directory header the uncompressed size sits 24 bytes past the signature. Both
    // copies are changed so they agree and the lie cannot be caught by comparing them.
    PutLE32(bytes, bytes.rfind("PK\x01\x02") + 24, size);
    WriteAllBytes(path, bytes);
}

// Members initialise in declaration order, so Home must precede Scratch, and Scratch must precede
// the three folders built from it.
class ZipArchiveTest : public ::testing::Test {
  protected:
    TTestHome Home;
    fs::path Scratch{Home.Scratch()};
    fs::path Sources = Scratch / "sources";
    fs::path Out = Scratch / "out";
    fs::path Stage = Scratch / "stage";

    void SetUp() override {
        fs::create_directories(Sources);
        fs::create_directories(Out);
        fs::create_directories(Stage);
    }
};

} // namespace

TEST_F(ZipArchiveTest, RoundTripKeepsOrderBytesAndPrivacy) {
    // A 3 MiB incompressible file, an empty file and a CRLF text cover large, zero-length and
    // line-ending-sensitive data.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"tarnel.db", RandomBytes(3 << 20, 1)}, {"empty", ""}, {"settings.ini", "[Options]\r\nA=1\r\n"}};
    std::vector<TZipEntry> entries;
    for (auto& [name, data] : files) {
        WriteAllBytes(Sources / ("src-" + name), data);
        entries.push_back({name, Sources / ("src-" + name)});
    }
    std::vector<int> seen;
    const fs::path archive = Out / "backup.zip";
    // The progress callback returns true to go on; a false return stops the write, as the next
    // test shows.
    WriteZip(archive, entries, [&](int p) {
        seen.push_back(p);
        return true;
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    // After a successful write only the finished archive may be in the folder, with no temporary
    // file beside it.
    EXPECT_EQ(Listing(Out), std::vector<std::string>{"backup.zip"}) << "no work files left beside it";
    EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Entry names come back in the order they were given, not sorted.
    EXPECT_EQ(ZipEntryNames(archive), (std::vector<std::string>{"tarnel.db", "empty", "settings.ini"}));

    seen.clear();
    // The allowed names may include ones the archive lacks ("other"). The 10 MiB total exceeds the
    // 3 MiB of data, and the random database's ratio stays far below the 1100 bound.
    ExtractZip(archive, Stage, {{"tarnel.db", "empty", "settings.ini", "other"}, 10 << 20, 1100}, [&](int p) {
        seen.push_back(p);
        return true;
    });
    EXPECT_EQ(seen.back(), 100);
    for (auto& [name, data] : files) {
        EXPECT_EQ(ReadAll(Stage / name), data) << name;
        EXPECT_EQ(fs::status(Stage / name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }

    // The same archive into a folder already holding one of its names: refused, nothing else left.
    fs::path again = Scratch / "again";
    fs::create_directories(again);
    WriteAllBytes(again / "settings.ini", "mine");
    // Default rules; the refusal comes from the existing "settings.ini". The checks after it
    // require that no other entry was written before that clash was found.
    EXPECT_THROW(ExtractZip(archive, again, {}), EZipError);
    EXPECT_EQ(Listing(again), std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(ReadAll(again / "settings.ini"), "mine");
}

TEST_F(ZipArchiveTest, FailedOrStoppedWriteLeavesTheOldArchiveAndNoWorkFiles) {
    const fs::path archive = Out / "backup.zip";
    WriteAllBytes(archive, "the old archive");
    WriteAllBytes(Sources / "a", RandomText(2 << 20, 2));
    WriteAllBytes(Sources / "b", RandomText(2 << 20, 3));

    // A source that is missing, a name with a folder, a name given twice, nothing at all.
    const std::vector<std::vector<TZipEntry>> bad = {{{"a", Sources / "a"}, {"gone", Sources / "gone"}},
                                                     {{"dir/a", Sources / "a"}},
                                                     {{"a", Sources / "a"}, {"a", Sources / "b"}},
                                                     {}};
    for (auto& entries : bad) {
        // Each bad list must throw before the old archive at the same path is touched, and it must
        // leave no work file.
        EXPECT_THROW(WriteZip(archive, entries), EZipError);
        EXPECT_EQ(Listing(Out), std::vector<std::string>{"backup.zip"});
        EXPECT_EQ(ReadAll(archive), "the old archive");
    }

    try {
        // The callback returns true until progress reaches 30, then false, which must raise
        // EZipError with exactly "stopped".
        WriteZip(archive, {{"a", Sources / "a"}, {"b", Sources / "b"}}, [](int p) { return p < 30; });
        ADD_FAILURE() << "not stopped";
    } catch (const EZipError& e) {
        EXPECT_STREQ(e.what(), "stopped");
    }
    EXPECT_EQ(Listing(Out), std::vector<std::string>{"backup.zip"});
    EXPECT_EQ(ReadAll(archive), "the old archive");
}

// Every archive here is refused with a reason naming the entry, and neither the folder nor its
// parent gains a file.
TEST_F(ZipArchiveTest, HostileArchivesAreRefused) {
    // 4 MiB of zeros deflate to a tiny fraction of their size, which gives the bomb cases their
    // large unpacked-to-packed ratio.
    const std::string zeros(4 << 20, '\0');
    const std::string good = RandomText(64 << 10, 4);
    struct TCase {
        const char* What;
        std::function<void(const fs::path&)> Make;
        TUnzipRules Rules;
        const char* Reason; // a part of the error text
    };
    const std::vector<TCase> cases = {
        {"dot-dot",
         [&](auto& p) {
             // A sound entry ahead of the bad one requires refusal before anything is written,
             // since Stage must stay empty.
             MakeRawZip(p, {{"good", good}, {"../evil", "x"}});
         },
         {},
         "\"../evil\" has \"..\""},
        {"bare dot-dot",
         [&](auto& p) {
             MakeRawZip(p, {{"..", "x"}});
         },
         {},
         "\"..\" has \"..\""},
        {"absolute",
         [&](auto& p) {
             MakeRawZip(p, {{"/tmp/evil", "x"}});
         },
         {},
         "absolute"},
        {"folder",
         [&](auto& p) {
             MakeRawZip(p, {{"sub/evil", "x"}});
         },
         {},
         "folder in its name"},
        {"backslash",
         [&](auto& p) {
             MakeRawZip(p, {{"sub\\evil", "x"}});
         },
         {},
         "folder in its name"},
        {"control character",
         [&](auto& p) {
             MakeRawZip(p, {{"a\x1b[2Jb", "x"}});
         },
         {},
         "control character"},
        {"symlink",
         [&](auto& p) {
             MakeRawZip(p, {{"good", good}, {"link", "/etc/passwd", S_IFLNK | 0777}});
         },
         {},
         "\"link\" is a link"},
        {"fifo",
         [&](auto& p) {
             MakeRawZip(p, {{"pipe", "", S_IFIFO | 0600}});
         },
         {},
         "not a regular file"},
        {"unknown name",
         [&](auto& p) {
             MakeRawZip(p, {{"good", good}, {"evil.so", "x"}});
         },
         {{"good"}},
         "\"evil.so\" is not a file this program keeps"},
        {"duplicate",
         [&](auto& p) {
             MakeRawZip(p, {{"dupe1", "first"}, {"dupe2", "second"}});
             // libzip will not add one name twice without an overwrite flag, so two names of equal
             // length are written and the second is renamed in both headers.
             Patch(p, "dupe2", "dupe1");
         },
         {},
         "twice"},
        {"over the total bound",
         [&](auto& p) {
             // Total bound of 1 MiB against 4 MiB of zeros.
             MakeRawZip(p, {{"zeros", zeros}});
         },
         {{}, 1 << 20, 0},
         "over 1048576 unpacked bytes"},
        {"over the ratio bound",
         [&](auto& p) {
             // Ratio bound of 100 alone; zeros deflate far beyond that.
             MakeRawZip(p, {{"zeros", zeros}});
         },
         {{}, 0, 100},
         "more than a sound archive holds"},
        {"header claims less",
         [&](auto& p) {
             MakeRawZip(p, {{"good", good}, {"bomb", zeros}});
             // With a declared 1000 bytes, the entry passes both the 8 MiB total and the 1100
             // ratio bound. The expected reason shows the refusal comes from counting bytes as
             // they unpack.
             LieAboutSize(p, 1000);
         },
         {{}, 8 << 20, 1100},
         "\"bomb\" unpacks to more than the 1000 bytes"},
        {"header claims less, bomb alone",
         [&](auto& p) {
             // The same lie with no entry before it, so the check cannot depend on an earlier
             // entry having been processed.
             MakeRawZip(p, {{"bomb", zeros}});
             LieAboutSize(p, 1000);
         },
         {{}, 8 << 20, 1100},
         "\"bomb\""},
        {"flipped byte, deflated",
         [&](auto& p) {
             MakeRawZip(p, {{"good", good}, {"text", RandomText(200 << 10, 5)}});
             std::string bytes = ReadAll(p);
             // Searching from offset 4 skips the first local header at offset 0 and finds the
             // second entry's header.
             size_t second = bytes.find("PK\x03\x04", 4);
             // The fixed local header is 30 bytes and the name "text" is 4, so this lands 20000
             // bytes into the deflated data.
             bytes[second + 30 + 4 + 20000] ^= 0x20;
             WriteAllBytes(p, bytes);
         },
         {},
         "\"text\" is damaged"},
        {"flipped byte, stored",
         [&](auto& p) {
             MakeRawZip(p,
                        {{"good", good}, {"plain", RandomText(10 << 10, 6), S_IFREG | 0644, ZIP_CM_STORE}});
             std::string bytes = ReadAll(p);
             size_t second = bytes.find("PK\x03\x04", 4);
             // Here the name "plain" is 5 bytes. The entry is stored, so the flip changes the file
             // bytes directly and only the CRC check can catch it.
             bytes[second + 30 + 5 + 500] ^= 0x01;
             WriteAllBytes(p, bytes);
         },
         {},
         "\"plain\" is damaged"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const fs::path archive = Out / "hostile.zip";
        c.Make(archive);
        try {
            ExtractZip(archive, Stage, c.Rules);
            ADD_FAILURE() << "accepted";
        } catch (const EZipError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
        // Neither the target folder nor its parent may gain a file, and the absolute name must not
        // have been written at /tmp/evil.
        EXPECT_TRUE(Listing(Stage).empty());
        EXPECT_EQ(Listing(Scratch), (std::vector<std::string>{"out", "sources", "stage"}));
        EXPECT_FALSE(fs::exists("/tmp/evil"));
    }
}

TEST_F(ZipArchiveTest, TruncatedArchivesAreRefused) {
    WriteAllBytes(Sources / "a", RandomText(100 << 10, 7));
    WriteAllBytes(Sources / "b", RandomText(50 << 10, 8));
    const fs::path whole = Out / "whole.zip";
    WriteZip(whole, {{"a", Sources / "a"}, {"b", Sources / "b"}});
    const std::string bytes = ReadAll(whole);
    // The cut points run from empty, through inside the first header and the middle, to near the
    // end. Dropping the last 22 bytes removes exactly the end-of-central-directory record when the
    // archive has no comment; dropping 1 cuts only its last byte.
    for (size_t keep : {size_t(0), size_t(10), size_t(100), bytes.size() / 2, bytes.size() - 60,
                        bytes.size() - 22, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        const fs::path cut = Out / "cut.zip";
        WriteAllBytes(cut, bytes.substr(0, keep));
        try {
            ExtractZip(cut, Stage, {});
            ADD_FAILURE() << "accepted";
        } catch (const EZipError& e) {
            EXPECT_NE(std::string(e.what()).find("truncated or corrupt"), std::string::npos) << e.what();
        }
        // Listing the names must refuse the cut archive too, not return a partial list.
        EXPECT_THROW(ZipEntryNames(cut), EZipError);
        EXPECT_TRUE(Listing(Stage).empty());
    }
    // A missing archive is an EZipError, not another kind of exception.
    EXPECT_THROW(ExtractZip(Out / "missing.zip", Stage, {}), EZipError);
}
