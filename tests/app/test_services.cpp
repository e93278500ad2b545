/*
 * Exercises the application's service helpers: home folder creation and its error texts, the debug
 * log, language strings with built-in defaults, file-name and atomic-write helpers, and the
 * ini-backed registry. Each test builds a TTestHome or TTempDir, so every file it touches sits in
 * a scratch folder. Several tests set environment variables such as TARNEL_HOME before calling
 * CreateHomeDir. The failure tests loop over WriteFaults() and keep the object from fault.Make()
 * in scope across the write. They then check the exception text and that the folder holds only the
 * old file. One helper forks a child process, so permission errors show even when the tests run as
 * root.
 */
#include "app/Charset.h"
#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/TextUtils.h"
#include "support/FileFaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarnel;
using tarnel::test::FolderEntries;
using tarnel::test::TTestHome;
using tarnel::test::WriteFaults;
using tarnel::test::WriteFile;
using Names = std::vector<std::string>;

TEST(Folders, HomeFromEnvironmentIsCreatedPrivate) {
    TTestHome home;
    std::string nested = home.Scratch() + "a/b/c";
    setenv("TARNEL_HOME", nested.c_str(), 1);
    // CreateHomeDir creates every missing level of a/b/c and returns the path with a single
    // trailing slash.
    EXPECT_EQ(CreateHomeDir(), nested + "/");
    struct stat st {};
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permission bits, which must
    // give the owner alone access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Folders, XdgDefaultAndBlankUserName) {
    TTestHome home;
    // With TARNEL_HOME removed, the XDG_DATA_HOME fallback is taken.
    unsetenv("TARNEL_HOME");
    setenv("XDG_DATA_HOME", (home.Scratch() + "data").c_str(), 1);
    std::string h = CreateHomeDir();
    // rfind with position 0 is a starts-with test, so only the data/tarnel/ prefix of the returned
    // path is checked.
    EXPECT_EQ(h.rfind(home.Scratch() + "data/tarnel/", 0), 0u) << h;
    // Removed again so no later test picks up this folder.
    unsetenv("XDG_DATA_HOME");
    // HomeUserName trims surrounding spaces, and a name that trims to nothing gives "default".
    EXPECT_EQ(HomeUserName("   "), "default");
    EXPECT_EQ(HomeUserName(" ann "), "ann");
}

TEST(Folders, UnusableHomeIsAClearError) {
    TTestHome home;
    std::string file = WriteFile(home.Scratch() + "plainfile", "x");
    // A path below a plain file cannot be created. The error names the requested folder with its
    // trailing slash and gives the system's reason.
    setenv("TARNEL_HOME", (file + "/sub").c_str(), 1);
    try {
        CreateHomeDir();
        // Reached only when CreateHomeDir returns instead of throwing.
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not create the home folder " + file + "/sub/: Not a directory");
    }
}

namespace {

// CreateHomeDir with TARNEL_HOME set to home, run by a user who is not root (a forked child that
// drops root when the tests run as root, since root writes into read-only folders): what() of the
// failure, or "" when it succeeded.
std::string HomeFailureAsUser(const std::string& home) {
    // The pipe carries the child's error text back: out[1] is written by the child, and out[0] is
    // read by the parent.
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string text;
        // The group is dropped before the user id, because once setuid has given up root the
        // process can no longer change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            text = "could not leave root";
        } else {
            setenv("TARNEL_HOME", home.c_str(), 1);
            try {
                CreateHomeDir();
            } catch (const std::exception& e) {
                text = e.what();
            }
        }
        // _exit ends the child without running the forked test binary's atexit handlers or static
        // destructors. The exit code records whether all bytes went into the pipe, but the parent
        // never reads it.
        ssize_t written = write(out[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // The parent must close its copy of the write end, or read would never see end of file and the
    // loop below would block.
    close(out[1]);
    std::string text;
    char buffer[512];
    // Reads until end of file or an error. An empty result means CreateHomeDir succeeded.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    // Reaps the child so it does not linger. Its status is not inspected.
    waitpid(child, &status, 0);
    return text;
}

} // namespace

TEST(Folders, AHomeInAReadOnlyFolderNamesThePathAndTheReason) {
    // A folder of its own that the other user may enter but not write in.
    char pattern[] = "/tmp/tarnel-readonly-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern holds the created folder's name afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string parent = pattern;
    // "kept" is made before the parent becomes read-only, since afterwards a user who is not root
    // could not create it.
    ASSERT_EQ(mkdir((parent + "/kept").c_str(), 0555), 0);
    ASSERT_EQ(chmod(parent.c_str(), 0555), 0);
    // The three cases cover a new folder directly in the read-only parent, and a two-level path
    // whose error adds "(at ...)" for the level that failed. They also cover an existing
    // unwritable folder, which gives "Could not use" rather than "Could not create".
    struct Case {
        std::string Home, Error;
    } cases[] = {
        {parent + "/x", "Could not create the home folder " + parent + "/x/: Permission denied"},
        {parent + "/x/y",
         "Could not create the home folder " + parent + "/x/y/ (at " + parent + "/x): Permission denied"},
        {parent + "/kept", "Could not use the home folder " + parent + "/kept/: Permission denied"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeFailureAsUser(c.Home), c.Error) << c.Home;
    // Write permission is restored first, so remove_all can delete the folder's contents.
    chmod(parent.c_str(), 0700);
    std::filesystem::remove_all(parent);
}

TEST(Log, DebugRunWritesStampedCrLfLinesAndStartsAnew) {
    TTestHome home;
    // A log from an earlier run, which must be overwritten rather than appended to.
    WriteFile(home.Path() + "tarnel.log", "old run\r\n");
    SetDebugRun(true);
    OpenLog();
    WriteLog("Tarnel started");
    std::vector<std::thread> workers;
    // Four threads write 50 lines each at once. Together with the start line and the final
    // message, that gives the 202 lines counted below.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                WriteLog("worker " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& w : workers)
        w.join();
    // Server text in a message never forges a line or reaches a terminal raw.
    WriteLog("Server said 200 hi\r\n01/01/70 00:00:00 - forged\x1b[2J");
    std::string text = ReadFileText(home.Path() + "tarnel.log"); // flushed: readable before closing
    CloseLog();
    SetDebugRun(false);
    EXPECT_EQ(text.find("old run"), std::string::npos);
    auto lines = SplitLines(text);
    // 1 + 4 × 50 + 1 = 202. The CR LF inside the last message did not split it into extra lines.
    ASSERT_EQ(lines.size(), 202u);
    // The carriage return, line feed and escape bytes appear as backslash-x hex text, so the
    // message stays on one line.
    EXPECT_TRUE(lines.back().ends_with(" - Server said 200 hi\\x0d\\x0a01/01/70 00:00:00 - forged\\x1b[2J"))
        << lines.back();
    // The escaped line is dropped so the regex checks only the others. Two writes interleaving
    // inside a line would break their shape.
    lines.pop_back();
    std::regex shape(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d - (Tarnel started|worker \d line \d+))");
    for (auto& l : lines)
        EXPECT_TRUE(std::regex_match(l, shape)) << l;
    // The bytes after the last character that is not CR or LF are the line ending, and there must
    // be exactly two of them.
    EXPECT_EQ(text.size() - text.find_last_not_of("\r\n") - 1, 2u); // ends in CR LF
}

TEST(Log, NothingOutsideADebugRun) {
    TTestHome home;
    SetDebugRun(false);
    // With debug off, neither OpenLog nor WriteLog creates the log file.
    OpenLog();
    WriteLog("x");
    CloseLog();
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "tarnel.log"));
    // IsDebugArgument ignores case, and an ordinary argument such as a URL is not one.
    EXPECT_TRUE(IsDebugArgument("debug"));
    EXPECT_TRUE(IsDebugArgument("DeBuG"));
    EXPECT_FALSE(IsDebugArgument("news://x"));
}

TEST(Lang, SectionsAndKeysIgnoreCaseAndDefaultsFillTheRest) {
    TTestHome home;
    // No lang.ini exists yet in this program folder, so the first lookups return the built-in
    // texts.
    std::string program = home.UsePrivateProgramDir();
    EXPECT_EQ(MainString("ExitPrompt"), "Exit Tarnel - Are you sure ?");
    EXPECT_EQ(ClassString("ServerClass", "ServerGetGroupsError"),
              "Could not get a list of newsgroups from the server.");
    // The section and key names differ in case from the lookups, and TrashPrompt is left out, so
    // it must fall back to its default.
    WriteFile(program + "lang.ini", "[main]\r\nexitprompt=Quit now?\r\nFormCaption=Tarnel Two\r\n"
                                    "[ServerClass]\r\nServerConnectError=No connection\r\n");
    // The loaded file is freed and the strings are reloaded, so the lookups below see the file
    // just written.
    FreeLangFile();
    ReloadLangStrings();
    EXPECT_EQ(MainString("ExitPrompt"), "Quit now?");
    // LangString takes the default as its third argument; here the file's value wins over it.
    EXPECT_EQ(LangString("MAIN", "formcaption", "Tarnel 2"), "Tarnel Two");
    EXPECT_EQ(MainString("TrashPrompt"), "Permanently delete these messages - Are you sure ?");
    EXPECT_EQ(ClassString("ServerClass", "ServerConnectError"), "No connection");
    EXPECT_EQ(MainString("SetDefaultMessage"),
              "Tarnel is not currently the default newsreader.  Shall I make it the default ?");
}

TEST(Lang, CorruptFileGivesDefaults) {
    TTestHome home;
    std::string program = home.UsePrivateProgramDir();
    // NUL and high bytes, a broken section header, an empty key and a line without "=". sizeof - 1
    // keeps the embedded NUL but not the terminator; built from the char pointer alone, the string
    // would stop at the first NUL.
    const char junk[] = "\0\xff\xfe[[[Main\x01=\r\n=\n[Main]\nno equals here\n";
    WriteFile(program + "lang.ini", std::string(junk, sizeof junk - 1));
    FreeLangFile();
    ReloadLangStrings();
    // Nothing in the junk yields a usable ExitPrompt, so the default comes back.
    EXPECT_EQ(MainString("ExitPrompt"), "Exit Tarnel - Are you sure ?");
}

TEST(FileUtils, UniqueNamesImagesAndSizes) {
    TTestHome home;
    std::string dir = home.Scratch();
    // A name that is free is returned unchanged.
    EXPECT_EQ(UniqueFileName(dir + "pic.jpg"), dir + "pic.jpg");
    WriteFile(dir + "pic.jpg", "1");
    WriteFile(dir + "pic1.jpg", "22");
    // With pic.jpg and pic1.jpg taken, the counter goes before the extension and moves on to 2.
    EXPECT_EQ(UniqueFileName(dir + "pic.jpg"), dir + "pic2.jpg");
    WriteFile(dir + "noext", "");
    // Without an extension, the number is appended to the end of the name.
    EXPECT_EQ(UniqueFileName(dir + "noext"), dir + "noext1");
    EXPECT_EQ(FileSizeOf(dir + "pic1.jpg"), 2);
    // A missing file raises EInOutError instead of giving a size.
    EXPECT_THROW(FileSizeOf(dir + "missing"), EInOutError);
    // The extension check ignores case and accepts .png and .jpg but not .jpeg. A bare "gif" with
    // no dot is not an image.
    EXPECT_TRUE(IsImageFile("A.PNG"));
    EXPECT_TRUE(IsImageFile("b.Jpg"));
    EXPECT_FALSE(IsImageFile("c.jpeg"));
    EXPECT_FALSE(IsImageFile("gif"));
}

TEST(FileUtils, FailedAtomicWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::string data(64 * 1024, 'n');
    for (const auto& fault : WriteFaults()) {
        // Each fault is tried once over an existing file and once where none exists yet.
        for (bool replacing : {true, false}) {
            SCOPED_TRACE(std::string(fault.Name) + (replacing ? ", replacing a file" : ", new file"));
            TTempDir dir;
            const std::string path = dir.Path() + "data.bin";
            if (replacing) WriteFileAtomic(path, "old content\n");
            try {
                auto held = fault.Make();
                WriteFileAtomic(path, data);
                ADD_FAILURE() << "no error";
            } catch (const EInOutError& e) {
                EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
            }
            // After the failure the folder holds the old file or nothing, so no temporary file is
            // left behind.
            EXPECT_EQ(FolderEntries(dir.Path()), replacing ? Names{"data.bin"} : Names{});
            if (replacing) {
                EXPECT_EQ(ReadFileText(path), "old content\n");
            }
            // Without the fault the same write goes through.
            WriteFileAtomic(path, data);
            EXPECT_EQ(ReadFileText(path), data);
            EXPECT_EQ(FolderEntries(dir.Path()), Names{"data.bin"});
        }
    }
}

TEST(FileUtils, BareFileNames) {
    // BareFileName strips folder parts given with either kind of slash, drops control bytes and
    // trims surrounding spaces. It keeps a leading dot, and returns the fallback when only dots or
    // nothing remain.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"picture.jpg", "picture.jpg"},
                 {"../../etc/passwd", "passwd"},
                 {"C:\\Windows\\evil.exe", "evil.exe"},
                 {"..", "unknown"},
                 {"", "unknown"},
                 {"dir/", "unknown"},
                 {"a\x01\x1f"
                  "b.txt",
                  "ab.txt"},
                 {" spaced name.bin ", "spaced name.bin"},
                 {"...", "unknown"},
                 {".hidden", ".hidden"},
                 // Bidirectional controls go: the name shows as it is.
                 {"photo\xe2\x80\xaegpj.exe", "photogpj.exe"},
                 {"\xe2\x81\xa6"
                  "a\xe2\x81\xa9\xe2\x80\x8e"
                  "b\xe2\x80\x8f\xd8\x9c.txt",
                  "ab.txt"},
                 {"c1\xc2\x9b.txt", "c1.txt"},
                 // Names are UTF-8: 8-bit bytes that are not are read as windows-1252.
                 {"Fr\xf6sche.txt", "Fr\xc3\xb6sche.txt"},
                 {"Fr\xc3\xb6sche.txt", "Fr\xc3\xb6sche.txt"}};
    for (auto& c : cases)
        EXPECT_EQ(BareFileName(c.in, "unknown"), c.out) << c.in;

    // A name longer than 255 bytes is cut between characters, keeping its extension.
    std::string umlauts;
    // 150 two-byte characters give a 300-byte stem.
    for (int i = 0; i < 150; ++i)
        umlauts += "\xc3\xa4"; // 300 bytes
    for (const std::string& ext : {std::string(".jpg"), std::string(".jpeg"), std::string()}) {
        std::string bare = BareFileName(umlauts + ext, "unknown");
        EXPECT_LE(bare.size(), 255u) << ext;
        // With ".jpg", 251 bytes remain for the stem. That is odd, so the cut falls at 250 bytes
        // to avoid splitting a character, giving 254 bytes. With ".jpeg", 250 + 5 = 255.
        EXPECT_GE(bare.size(), 254u - ext.size()) << ext;
        EXPECT_TRUE(IsValidUtf8(bare)) << ext;
        EXPECT_TRUE(bare.ends_with(ext) && bare.starts_with("\xc3\xa4")) << ext;
    }
}

TEST(Registry, TypedValuesKeysAndDeletion) {
    TTestHome home;
    TRegistry reg(home.Path());
    // Key paths use backslash separators and start with one.
    const char* key = "\\Software\\Quarlstad\\Tarnel2";
    EXPECT_FALSE(reg.KeyExists(key));
    reg.WriteString(key, "PassedURL", "news://host/group");
    reg.WriteBool(key, "IgnoreDefaultCheck", true);
    // The length is passed explicitly so the leading NUL byte stays part of the binary value.
    reg.WriteBinary(std::string(key) + "\\Dock", "Layout", std::string("\0\x01\xff", 3));
    // A second object on the same folder reads what the first one wrote, so each write reached the
    // file.
    TRegistry again(home.Path());
    // Key lookup ignores case.
    EXPECT_TRUE(again.KeyExists("\\software\\quarlstad\\tarnel2"));
    EXPECT_EQ(again.ReadString(key, "PassedURL"), "news://host/group");
    EXPECT_EQ(again.ReadBool(key, "IgnoreDefaultCheck"), true);
    // Reads check the stored type: a value written as a Bool is not returned as a string.
    EXPECT_EQ(again.ReadString(key, "IgnoreDefaultCheck"), std::nullopt); // typed
    EXPECT_EQ(again.ReadBinary(std::string(key) + "\\Dock", "Layout"), std::string("\0\x01\xff", 3));
    again.DeleteValue(key, "PassedURL");
    EXPECT_FALSE(again.ValueExists(key, "PassedURL"));
    // Deleting the key also removes its Dock subkey.
    again.DeleteKey(key);
    EXPECT_FALSE(again.KeyExists(std::string(key) + "\\Dock"));
    // CreateKey makes the missing Dock level as well as FindBar.
    again.CreateKey(std::string(key) + "\\Dock\\FindBar");
    EXPECT_TRUE(again.KeyExists(std::string(key) + "\\Dock\\FindBar"));
}

TEST(Registry, FailedWriteRaisesAndKeepsTheFile) {
    const std::string key = "\\Software\\Quarlstad\\Tarnel2";
    // Each entry is a different kind of change that rewrites the registry file: writing a value,
    // adding a key, or deleting.
    const std::vector<std::pair<const char*, std::function<void(TRegistry&)>>> changes = {
        {"write a value", [&](TRegistry& r) { r.WriteString(key, "PassedURL", "news://new/group"); }},
        {"write a new key", [&](TRegistry& r) { r.WriteBool(key + "\\Dock", "Visible", true); }},
        {"create a key", [&](TRegistry& r) { r.CreateKey(key + "\\Empty"); }},
        {"delete a value", [&](TRegistry& r) { r.DeleteValue(key, "PassedURL"); }},
        {"delete the key", [&](TRegistry& r) { r.DeleteKey(key); }},
    };
    for (const auto& fault : WriteFaults()) {
        SCOPED_TRACE(fault.Name);
        TTestHome home;
        TRegistry reg(home.Path());
        reg.WriteString(key, "PassedURL", "news://old/group");
        // A second key so the file has content beyond the key being changed.
        reg.WriteInteger("\\Software\\Other", "Count", 7);
        // Each failed change must leave the file identical to this text.
        const std::string before = ReadFileText(reg.FileName());
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(what);
            try {
                auto held = fault.Make();
                change(reg);
                ADD_FAILURE() << "no error";
            } catch (const EInOutError& e) {
                EXPECT_EQ(std::string(e.what()), "Unable to write to " + reg.FileName());
            }
            EXPECT_EQ(ReadFileText(reg.FileName()), before);
            // registry.ini is the only file, so no temporary file was left.
            EXPECT_EQ(FolderEntries(home.Path()), Names{"registry.ini"});
        }
        // A fresh object reads the old value from the file after all five failures.
        EXPECT_EQ(TRegistry(home.Path()).ReadString(key, "PassedURL"), "news://old/group");
    }
}
