#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/TextUtils.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>

using namespace tarnel;
using tarnel::test::TTestHome;
using tarnel::test::WriteFile;

TEST(Folders, HomeFromEnvironmentIsCreatedPrivate) {
    TTestHome home;
    std::string nested = home.Scratch() + "a/b/c";
    setenv("TARNEL_HOME", nested.c_str(), 1);
    EXPECT_EQ(CreateHomeDir(), nested + "/");
    struct stat st {};
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Folders, XdgDefaultAndBlankUserName) {
    TTestHome home;
    unsetenv("TARNEL_HOME");
    setenv("XDG_DATA_HOME", (home.Scratch() + "data").c_str(), 1);
    std::string h = CreateHomeDir();
    EXPECT_EQ(h.rfind(home.Scratch() + "data/tarnel/", 0), 0u) << h;
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(HomeUserName("   "), "default");
    EXPECT_EQ(HomeUserName(" ann "), "ann");
}

TEST(Folders, UnusableHomeIsAClearError) {
    TTestHome home;
    std::string file = WriteFile(home.Scratch() + "plainfile", "x");
    setenv("TARNEL_HOME", (file + "/sub").c_str(), 1);
    try {
        CreateHomeDir();
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "CreateHomeDir failed to create the directory");
    }
}

TEST(Log, DebugRunWritesStampedCrLfLinesAndStartsAnew) {
    TTestHome home;
    WriteFile(home.Path() + "tarnel.log", "old run\r\n");
    SetDebugRun(true);
    OpenLog();
    WriteLog("Tarnel started");
    std::vector<std::thread> workers;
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
    ASSERT_EQ(lines.size(), 202u);
    EXPECT_TRUE(lines.back().ends_with(" - Server said 200 hi\\x0d\\x0a01/01/70 00:00:00 - forged\\x1b[2J"))
        << lines.back();
    lines.pop_back();
    std::regex shape(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d - (Tarnel started|worker \d line \d+))");
    for (auto& l : lines)
        EXPECT_TRUE(std::regex_match(l, shape)) << l;
    EXPECT_EQ(text.size() - text.find_last_not_of("\r\n") - 1, 2u); // ends in CR LF
}

TEST(Log, NothingOutsideADebugRun) {
    TTestHome home;
    SetDebugRun(false);
    OpenLog();
    WriteLog("x");
    CloseLog();
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "tarnel.log"));
    EXPECT_TRUE(IsDebugArgument("debug"));
    EXPECT_TRUE(IsDebugArgument("DeBuG"));
    EXPECT_FALSE(IsDebugArgument("news://x"));
}

TEST(Lang, SectionsAndKeysIgnoreCaseAndDefaultsFillTheRest) {
    TTestHome home;
    std::string program = home.UsePrivateProgramDir();
    EXPECT_EQ(MainString("ExitPrompt"), "Exit Tarnel - Are you sure ?");
    EXPECT_EQ(ClassString("ServerClass", "ServerGetGroupsError"),
              "Could not get a list of newsgroups from the server.");
    WriteFile(program + "lang.ini", "[main]\r\nexitprompt=Quit now?\r\nFormCaption=Tarnel Two\r\n"
                                    "[ServerClass]\r\nServerConnectError=No connection\r\n");
    FreeLangFile();
    ReloadLangStrings();
    EXPECT_EQ(MainString("ExitPrompt"), "Quit now?");
    EXPECT_EQ(LangString("MAIN", "formcaption", "Tarnel 2"), "Tarnel Two");
    EXPECT_EQ(MainString("TrashPrompt"), "Permanently delete these messages - Are you sure ?");
    EXPECT_EQ(ClassString("ServerClass", "ServerConnectError"), "No connection");
    EXPECT_EQ(MainString("SetDefaultMessage"),
              "Tarnel is not currently the default newsreader.  Shall I make it the default ?");
}

TEST(Lang, CorruptFileGivesDefaults) {
    TTestHome home;
    std::string program = home.UsePrivateProgramDir();
    const char junk[] = "\0\xff\xfe[[[Main\x01=\r\n=\n[Main]\nno equals here\n";
    WriteFile(program + "lang.ini", std::string(junk, sizeof junk - 1));
    FreeLangFile();
    ReloadLangStrings();
    EXPECT_EQ(MainString("ExitPrompt"), "Exit Tarnel - Are you sure ?");
}

TEST(FileUtils, UniqueNamesImagesAndSizes) {
    TTestHome home;
    std::string dir = home.Scratch();
    EXPECT_EQ(UniqueFileName(dir + "pic.jpg"), dir + "pic.jpg");
    WriteFile(dir + "pic.jpg", "1");
    WriteFile(dir + "pic1.jpg", "22");
    EXPECT_EQ(UniqueFileName(dir + "pic.jpg"), dir + "pic2.jpg");
    WriteFile(dir + "noext", "");
    EXPECT_EQ(UniqueFileName(dir + "noext"), dir + "noext1");
    EXPECT_EQ(FileSizeOf(dir + "pic1.jpg"), 2);
    EXPECT_THROW(FileSizeOf(dir + "missing"), EInOutError);
    EXPECT_TRUE(IsImageFile("A.PNG"));
    EXPECT_TRUE(IsImageFile("b.Jpg"));
    EXPECT_FALSE(IsImageFile("c.jpeg"));
    EXPECT_FALSE(IsImageFile("gif"));
}

TEST(FileUtils, BareFileNames) {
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
                 {".hidden", ".hidden"}};
    for (auto& c : cases)
        EXPECT_EQ(BareFileName(c.in, "unknown"), c.out) << c.in;
}

TEST(Registry, TypedValuesKeysAndDeletion) {
    TTestHome home;
    TRegistry reg(home.Path());
    const char* key = "\\Software\\Quarlstad\\Tarnel2";
    EXPECT_FALSE(reg.KeyExists(key));
    reg.WriteString(key, "PassedURL", "news://host/group");
    reg.WriteBool(key, "IgnoreDefaultCheck", true);
    reg.WriteBinary(std::string(key) + "\\Dock", "Layout", std::string("\0\x01\xff", 3));
    TRegistry again(home.Path());
    EXPECT_TRUE(again.KeyExists("\\software\\quarlstad\\tarnel2"));
    EXPECT_EQ(again.ReadString(key, "PassedURL"), "news://host/group");
    EXPECT_EQ(again.ReadBool(key, "IgnoreDefaultCheck"), true);
    EXPECT_EQ(again.ReadString(key, "IgnoreDefaultCheck"), std::nullopt); // typed
    EXPECT_EQ(again.ReadBinary(std::string(key) + "\\Dock", "Layout"), std::string("\0\x01\xff", 3));
    again.DeleteValue(key, "PassedURL");
    EXPECT_FALSE(again.ValueExists(key, "PassedURL"));
    again.DeleteKey(key);
    EXPECT_FALSE(again.KeyExists(std::string(key) + "\\Dock"));
    again.CreateKey(std::string(key) + "\\Dock\\FindBar");
    EXPECT_TRUE(again.KeyExists(std::string(key) + "\\Dock\\FindBar"));
}
