/*
 * Tests TSettings, the typed access to settings.ini in a home folder, and the lists it keeps in
 * sections of that file. Getters return built-in defaults when the file or key is missing, and
 * they see the file change when another object or a hand edit rewrites it. Setters rewrite one key
 * and keep every other line. The fault tests loop over WriteFaults() to show that a failed write
 * throws EInOutError and leaves the old file and no temporary. Lists such as CustomHeaders and
 * MainToolbar are read with Load, edited in memory with Clear and Add, and written with Save.
 */
#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Settings.h"
#include "support/FileFaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace tarnel;
using tarnel::test::FolderEntries;
using tarnel::test::TTestHome;
using tarnel::test::WriteFaults;
using tarnel::test::WriteFile;

TEST(Settings, FreshHomeGivesTheDefaults) {
    TTestHome home;
    TSettings s(home.Path());
    EXPECT_EQ(s.DownloadHeaderCount(), 2500);
    EXPECT_EQ(s.AutoHeadersDelay(), 10);
    EXPECT_EQ(s.Theme(), 3);
    EXPECT_EQ(s.MainFormLeft(), -1);
    EXPECT_TRUE(s.PreviewVisible());
    EXPECT_FALSE(s.AutoHeaders());
    EXPECT_EQ(s.BackgroundColour(), 16777215);
    EXPECT_EQ(s.SMTP(), "");
    EXPECT_EQ(s.AttachmentDirectory(), DownloadDir());
    EXPECT_EQ(s.BodyFontName(), "Tahoma");
    EXPECT_EQ(s.BodyFontSize(), 8);
    EXPECT_EQ(s.HeadersFontColour(), 32768);
    EXPECT_TRUE(s.HyperlinkFontUnderline());
    EXPECT_TRUE(s.WatchedUnreadFontBold());
    EXPECT_FALSE(s.WatchedReadFontBold());
    EXPECT_EQ(s.IgnoredReadFontColour(), 12632256);
    // Reading writes nothing.
    struct stat st {};
    // stat fails because the file does not exist: construction and every getter above created
    // nothing.
    EXPECT_NE(stat(s.FileName().c_str(), &st), 0);
}

TEST(Settings, ValueEncodingAsReadFromAHandEditedFile) {
    TTestHome home;
    // Lowercase section and key names, hex values in two notations, a value that is not a number,
    // empty values, a comment and a broken line.
    WriteFile(home.Path() + "settings.ini", "; my options\r\n[settings]\r\n"
                                            "downloadheadercount=0x1F\r\n"
                                            "Theme=$2\r\n"
                                            "AutoHeadersDelay=abc\r\n"
                                            "AutoHeaders=2\r\n"
                                            "ShowTip=0\r\n"
                                            "CurrentTip=\r\n"
                                            "broken line without equals\r\n"
                                            "SMTP= mail.example.org \r\n"
                                            "BackgroundColour=-2147483633\r\n");
    TSettings s(home.Path());
    // 0x1F is 31, and $2 is 2.
    EXPECT_EQ(s.DownloadHeaderCount(), 31);
    EXPECT_EQ(s.Theme(), 2);
    EXPECT_EQ(s.AutoHeadersDelay(), 10); // not a number: the default
    EXPECT_TRUE(s.AutoHeaders());        // any integer but 0 is true
    EXPECT_FALSE(s.ShowTip());
    // The empty value gives 1.
    EXPECT_EQ(s.CurrentTip(), 1);
    EXPECT_EQ(s.SMTP(), " mail.example.org "); // the text up to the end of the line
    // A negative integer is read as written.
    EXPECT_EQ(s.BackgroundColour(), -2147483633);
}

TEST(Settings, SetterWritesOneKeyAndKeepsEveryOtherLine) {
    TTestHome home;
    std::string original = "; comment kept\r\n[Settings]\r\nTheme=1\r\nUnknownKey=x\r\n\r\n[Other]\r\nA=1\r\n";
    WriteFile(home.Path() + "settings.ini", original);
    TSettings s(home.Path());
    // -1 is stored as plain decimal text, as the expected file shows.
    s.SetDownloadHeaderCount(-1);
    s.SetTheme(4);
    s.SetAutoHeaders(true);
    EXPECT_EQ(s.DownloadHeaderCount(), -1);
    // Theme is changed in place, and new keys are appended at the end of the [Settings] section
    // before its blank line. The comment, the unknown key and the [Other] section survive as they
    // were.
    EXPECT_EQ(ReadFileText(s.FileName()), "; comment kept\r\n[Settings]\r\nTheme=4\r\nUnknownKey=x\r\n"
                                          "DownloadHeaderCount=-1\r\nAutoHeaders=1\r\n\r\n[Other]\r\nA=1\r\n");
    // A second object (another reader of the file) sees the values at once.
    TSettings other(home.Path());
    EXPECT_EQ(other.Theme(), 4);
}

TEST(Settings, SeesChangesMadeByOthersBetweenReads) {
    TTestHome home;
    TSettings s(home.Path());
    EXPECT_EQ(s.Theme(), 3);
    TSettings writer(home.Path());
    // s notices the other object's write on its next read, without being recreated.
    writer.SetTheme(0);
    EXPECT_EQ(s.Theme(), 0);
    // A hand edit of the same size in the same second is still seen.
    WriteFile(s.FileName(), "[Settings]\r\nTheme=1\r\n");
    // The two hand edits differ only in one digit, so the file size stays the same. The change is
    // still picked up both times.
    EXPECT_EQ(s.Theme(), 1);
    WriteFile(s.FileName(), "[Settings]\r\nTheme=2\r\n");
    EXPECT_EQ(s.Theme(), 2);
}

TEST(Settings, FailedWriteRaisesAndLosesNothing) {
    for (const auto& fault : WriteFaults()) {
        SCOPED_TRACE(fault.Name);
        TTestHome home;
        TSettings s(home.Path());
        // The saved state the failed changes must not disturb: Theme 1 and one custom header.
        s.SetTheme(1);
        s.CustomHeaders().Add("X-Kept: 1");
        s.CustomHeaders().Save();
        const std::string before = ReadFileText(s.FileName());
        // One change goes through a single option setter and the other through a list Save. Each
        // must fail under the fault.
        const std::vector<std::pair<const char*, std::function<void()>>> changes = {
            {"an option", [&] { s.SetTheme(2); }},
            {"a list",
             [&] {
                 s.CustomHeaders().Clear();
                 s.CustomHeaders().Add("X-New: 2");
                 s.CustomHeaders().Save();
             }},
        };
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(what);
            try {
                auto held = fault.Make();
                change();
                ADD_FAILURE() << "no error";
            } catch (const EInOutError& e) {
                EXPECT_EQ(std::string(e.what()), "Unable to write to " + s.FileName());
            }
        }
        // Neither failure touched the file, and no temporary was left beside it.
        EXPECT_EQ(ReadFileText(s.FileName()), before);
        EXPECT_EQ(FolderEntries(home.Path()), std::vector<std::string>{"settings.ini"});
        // The failed SetTheme(2) does not survive in memory either.
        EXPECT_EQ(s.Theme(), 1);
        TSettings again(home.Path());
        EXPECT_EQ(again.Theme(), 1);
        EXPECT_EQ(again.CustomHeaders().Items(), std::vector<std::string>{"X-Kept: 1"});
    }
}

TEST(Settings, FailedWriteWhenTheFileCannotBeReplaced) {
    TTestHome home;
    TSettings s(home.Path());
    // A folder where the file should be: the rename cannot replace it, whoever runs the test.
    mkdir(s.FileName().c_str(), 0700);
    EXPECT_THROW(s.SetTheme(2), EInOutError);
    // After the failed rename, reads still give the default 3.
    EXPECT_EQ(s.Theme(), 3);
}

TEST(SettingsLists, LoadInLineOrderAndSaveRenumbered) {
    TTestHome home;
    WriteFile(home.Path() + "settings.ini",
              "[CustomHeaders]\r\n2=X-C: 3\r\n0=X-A: 1\r\n1=X-B: 2\r\n[MainToolbar]\r\n0=1\r\n1=2\r\n2=3\r\n3=4\r\n4=5\r\n");
    TSettings s(home.Path());
    // Creation loads the custom headers only.
    EXPECT_EQ(s.CustomHeaders().Items(), (std::vector<std::string>{"X-C: 3", "X-A: 1", "X-B: 2"}));
    // MainToolbar stays empty until Load is called.
    EXPECT_EQ(s.MainToolbar().Count(), 0);
    s.MainToolbar().Load();
    EXPECT_EQ(s.MainToolbar().Count(), 5);
    s.MainToolbar().Clear();
    for (auto item : {"7", "-1", "9"}) s.MainToolbar().Add(item);
    s.MainToolbar().Save();
    TSettings again(home.Path());
    again.MainToolbar().Load();
    EXPECT_EQ(again.MainToolbar().Items(), (std::vector<std::string>{"7", "-1", "9"}));
    // Save numbers the keys from 0, so the old keys 3 and 4 are gone.
    EXPECT_EQ(TIniDocument(ReadFileText(s.FileName())).SectionKeys("MainToolbar"),
              (std::vector<std::string>{"0", "1", "2"}));
    // An empty list leaves no section.
    s.MainToolbar().Clear();
    s.MainToolbar().Save();
    EXPECT_FALSE(TIniDocument(ReadFileText(s.FileName())).SectionExists("MainToolbar"));
}

TEST(SettingsLists, ToolbarDefaults) {
    TTestHome home;
    TSettings s(home.Path());
    // Reset puts in each toolbar's built-in items; -1 entries appear among them.
    s.ViewToolbar().Reset();
    EXPECT_EQ(s.ViewToolbar().Items(),
              (std::vector<std::string>{"13", "-1", "1", "2", "-1", "11", "12", "8", "9", "10", "-1", "7"}));
    s.EditToolbar().Reset();
    EXPECT_EQ(s.EditToolbar().Count(), 11);
    s.MainToolbar().Reset();
    EXPECT_EQ(s.MainToolbar().Item(12), "25");
}

TEST(Settings, ConcurrentReadersAndWritersNeverSeeAHalfWrittenFile) {
    TTestHome home;
    TSettings s(home.Path());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The reader polls while the main thread writes. A CurrentTip outside 1 to 1000, or a Theme
    // other than the unset default 3, would mean a read saw a partly written file.
    std::thread reader([&] {
        while (!stop) {
            int v = s.CurrentTip();
            if (v < 1 || v > 1000) ++bad;
            if (s.Theme() != 3) ++bad;
        }
    });
    // 300 writes, each rewriting the file while the reader runs.
    for (int i = 1; i <= 300; ++i) s.SetCurrentTip(i);
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(s.CurrentTip(), 300);
}

TEST(Settings, EveryOptionRoundTripsByName) {
    TTestHome home;
    TSettings s(home.Path());
    // Options() describes each option by name, type and default, and every option is set and read
    // back through the name-based accessors.
    for (const TOptionDef& o : TSettings::Options()) {
        switch (o.Type) {
        case TOptionType::String:
            s.SetString(o.Name, "v-" + o.Name);
            EXPECT_EQ(s.GetString(o.Name), "v-" + o.Name);
            break;
        case TOptionType::Boolean:
            // Booleans get the opposite of their default, so a value that fell back to the default
            // would fail the check.
            s.SetBoolean(o.Name, !o.IntDefault);
            EXPECT_EQ(s.GetBoolean(o.Name), !o.IntDefault) << o.Name;
            break;
        default:
            // Integers get their default minus 7 for the same reason.
            s.SetInteger(o.Name, o.IntDefault - 7);
            EXPECT_EQ(s.GetInteger(o.Name), o.IntDefault - 7) << o.Name;
        }
    }
    EXPECT_GT(TSettings::Options().size(), 150u);
    // FindOption finds a name given in lower case.
    EXPECT_NE(TSettings::FindOption("signaturefontcolour"), nullptr);
}
