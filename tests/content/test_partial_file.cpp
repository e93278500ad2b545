/*
 * Tests TPartialFile, which writes into a hidden ".<name>.partial-…" file in the target folder.
 * Finish renames that file to the first free name, built by inserting a number before the last
 * extension and adding an optional suffix; an existing file is never replaced. An unfinished or
 * discarded file is removed when the object is destroyed. Write and create failures throw
 * EInOutError carrying the final path and the system's reason.
 */
#include "CodecTestUtil.h"
#include "content/PartialFile.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnel;
using test::FolderEntries;
using test::ReadAll;
using test::WriteFile;
using Names = std::vector<std::string>;

TEST(TPartialFile, HiddenWhileWrittenNamedWhenFinishedNeverReplacing) {
    TTempDir dir;
    WriteFile(dir.Path() + "pic.jpg", "mine");
    // umask has no read-only form, so it is set and then restored at once. The file is expected to
    // have mode 0644 with the masked bits cleared.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    TPartialFile f(dir.Path(), "pic.jpg");
    f.Write("abc", 3);
    // Writing at offset 5 after 3 bytes leaves bytes 3 and 4 as zeros, giving the 6 bytes
    // "abc\0\0Z".
    f.WriteAt("Z", 1, 5); // a gap of zeros before it
    const Names during = FolderEntries(dir.Path());
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(during[0].starts_with(".pic.jpg.partial-")) << during[0];
    // Before Finish, Path() is the hidden file's path.
    EXPECT_EQ(dir.Path() + during[0], f.Path());
    struct stat st {};
    ASSERT_EQ(::stat(f.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
    // Another program takes the next free name meanwhile: that file is not replaced either.
    WriteFile(dir.Path() + "pic1.jpg", "theirs");
    // pic.jpg existed before the object was made, and pic1.jpg was made afterwards. The free name
    // is therefore chosen at Finish, which gives pic2.jpg.
    EXPECT_EQ(f.Finish(), dir.Path() + "pic2.jpg");
    EXPECT_TRUE(f.Finished());
    EXPECT_EQ(ReadAll(dir.Path() + "pic2.jpg"), std::string("abc\0\0Z", 6));
    EXPECT_EQ(ReadAll(dir.Path() + "pic.jpg"), "mine");
    EXPECT_EQ(ReadAll(dir.Path() + "pic1.jpg"), "theirs");
    // A finished file is written again by its name.
    f.Write("!", 1);
    EXPECT_EQ(ReadAll(dir.Path() + "pic2.jpg"), std::string("abc\0\0Z!", 7));
    // No hidden file is left once the object has been finished.
    EXPECT_EQ(FolderEntries(dir.Path()), (Names{"pic.jpg", "pic1.jpg", "pic2.jpg"}));
}

TEST(TPartialFile, NamesThatSayWhatTheFileIs) {
    // 251 + 4 = 255 bytes, so any added number or suffix must shorten the stem.
    const std::string longName = std::string(251, 'n') + ".bin"; // 255 bytes, the most a name has
    struct Case {
        std::string name, suffix;
        Names there;
        std::string named;
    } cases[] = {
        {"a.bin", ".incomplete", {}, "a.bin.incomplete"},
        {"a.bin", ".incomplete", {"a.bin.incomplete"}, "a1.bin.incomplete"},
        {"a.bin", ".corrupt", {"a.bin"}, "a.bin.corrupt"},
        {"noext", "", {"noext", "noext1"}, "noext2"},
        {"x.tar.gz", "", {"x.tar.gz"}, "x.tar1.gz"},
        {".bashrc", "", {".bashrc"}, "1.bashrc"},
        {longName, ".incomplete", {}, std::string(240, 'n') + ".bin.incomplete"},
        {longName, "", {longName}, std::string(250, 'n') + "1.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + c.suffix);
        TTempDir dir;
        for (const std::string& n : c.there)
            WriteFile(dir.Path() + n, "there");
        TPartialFile f(dir.Path(), c.name);
        f.Write("new", 3);
        // Finish returns the full final path, which must hold the new data while every existing
        // file keeps its own.
        EXPECT_EQ(f.Finish(c.suffix), dir.Path() + c.named);
        EXPECT_EQ(ReadAll(dir.Path() + c.named), "new");
        for (const std::string& n : c.there)
            EXPECT_EQ(ReadAll(dir.Path() + n), "there") << n;
    }
}

// Objects destroyed unfinished, or explicitly discarded, leave the folder empty.
TEST(TPartialFile, AFileNotFinishedLeavesNothing) {
    TTempDir dir;
    {
        TPartialFile f(dir.Path(), "gone.bin");
        f.Write("abc", 3);
    }
    {
        TPartialFile f(dir.Path(), "dropped.bin");
        f.Discard();
    }
    EXPECT_EQ(FolderEntries(dir.Path()), Names{});
    // A write past the file size limit, as on a full disk: the error names the file and the reason.
    try {
        TPartialFile f(dir.Path(), "big.bin");
        // While it lives, writes past 16 bytes fail. The 64-byte write therefore throws, and the
        // message names the final path "big.bin", not the hidden one.
        test::TFileSizeLimit limit(16);
        const std::string data(64, 'x');
        f.Write(data.data(), data.size());
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not write output file: " + dir.Path() + "big.bin: File too large");
    }
    // The file whose write failed has been removed as f was destroyed during unwinding.
    EXPECT_EQ(FolderEntries(dir.Path()), Names{});
    try {
        // The constructor itself throws when the folder does not exist, with "create" instead of
        // "write" in the message.
        TPartialFile f(dir.Path() + "missing/", "x.bin");
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not create output file: " + dir.Path() + "missing/x.bin: No such file or directory");
    }
}
