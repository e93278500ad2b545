// The update check against a web server on loopback: the version comparison, the download with its
// checksums and signature, the unpacking into the instruction file, the hand-over to the installer,
// and each way an update is refused with nothing unpacked.

#include "app/Registry.h"
#include "nntp/UpdateCheck.h"
#include "support/UpdateFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;
using ::testing::HasSubstr;

namespace {

// Builds a version list from its three sections in this order; each argument must already end its
// lines with CRLF, and no signature section is added, so the list is unsigned.
std::string List(const std::string& versions, const std::string& files, const std::string& digests) {
    return "[Version]\r\n" + versions + "[Files]\r\n" + files + "[SHA256]\r\n" + digests;
}

// Reduces each offered archive to "component:name" so a whole result compares as one vector, in
// the order the updater returned it.
std::vector<std::string> Names(const std::vector<TUpdateArchive>& archives) {
    std::vector<std::string> r;
    for (auto& a : archives)
        r.push_back(a.Component + ":" + a.Name);
    return r;
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

} // namespace

TEST(UpdateCheck, ComparesEachComponentWithTheInstalledVersion) {
    TUpdateHome h;
    const std::string files =
        "Main=main.zip\r\nDB=db.zip\r\nSSL=ssl.zip\r\nHelp=help.zip\r\nMisc=misc.zip\r\n";
    struct {
        const char* Installed;
        const char* Server;
        std::vector<std::string> Expected;
    } cases[] = {
        {"Main=5\r\n", "Main=5\r\n", {}},
        {"Main=5\r\n", "Main=4\r\n", {}},
        // A missing file or key reads as 1.
        {"", "Help=2\r\n", {"Help:help.zip"}},
        {"Main=3\r\n", "Misc=2\r\nMain=4\r\nDB=1\r\nSSL=x\r\n", {"Main:main.zip", "Misc:misc.zip"}},
    };
    // One fixture serves every case: each case replaces the installed file and the served list
    // before a fresh updater checks.
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.Installed) + " / " + c.Server);
        h.Installed(c.Installed);
        h.Server.Serve("update/update.ini", List(c.Server, files, ""));
        TUpdater u = h.Updater();
        // In the last case DB=1 equals the default of 1 and SSL=x is not a number, so neither is
        // offered; Misc comes after Main although the server lists it first, matching their order
        // in [Files].
        EXPECT_EQ(Names(u.Check()), c.Expected);
    }
    // Only the last request is checked: the list is fetched from update/update.ini under the
    // server's root.
    EXPECT_EQ(h.Server.Requests().back(), "/update/update.ini");
}

TEST(UpdateCheck, DownloadsVerifiesAndUnpacksIntoTheInstructionFile) {
    TUpdateHome h;
    h.Installed("Main=1\r\nHelp=1\r\n");
    const std::string main = h.Archive(
        "main2.zip", {{"update.ini", "[Copy]\r\na=%INSTALLDIR%tarnel\r\nb=%INSTALLDIR%tarnel-cli\r\n"
                                     "[PreDelete]\r\nx=%installdir%old\r\n"},
                      {"tarnel", "new program"},
                      {"tarnel-cli", "new command line"}});
    const std::string help = h.Archive(
        "help3.zip", {{"update.ini", "[Copy]\r\nc=%INSTALLDIR%help.htm\r\nd=lang.ini\r\n[PostDelete]\r\n"
                                     "y=%INSTALLDIR%help.old\r\n"},
                      {"help.htm", "<p>help</p>"},
                      {"tarnel", "the help's copy wins, being later"}});
    h.Server.Serve("update/update.ini", List("Main=2\r\nHelp=3\r\n", "Main=main2.zip\r\nHelp=help3.zip\r\n",
                                             "main2.zip=" + main + "\r\nhelp3.zip=" + help + "\r\n"));
    TUpdater u = h.Updater();
    std::vector<std::string> steps;
    u.OnStep = [&](const std::string& s) { steps.push_back(s); };
    const std::vector<TUpdateArchive> archives = u.Check();
    ASSERT_EQ(Names(archives), (std::vector<std::string>{"Main:main2.zip", "Help:help3.zip"}));
    // The digest returned when the fixture packed the archive is the one the list names, and Check
    // hands it back with the archive.
    EXPECT_EQ(archives[0].Sha256, main);

    const std::string instructions = u.DownloadAndUnpack(archives);
    // One step per archive, in list order, then an empty step once unpacking ends.
    EXPECT_EQ(steps, (std::vector<std::string>{"main2.zip", "help3.zip", ""}));
    EXPECT_EQ(instructions, h.Home.Path() + "update/tupdate.ini");
    // Per section, numbered over all archives in order; %INSTALLDIR% in its exact case only.
    EXPECT_EQ(ReadIfThere(instructions), "[Copy]\r\n1=" + h.Program + "tarnel\r\n2=" + h.Program +
                                             "tarnel-cli\r\n3=" + h.Program +
                                             "help.htm\r\n4=lang.ini\r\n\r\n"
                                             "[PreDelete]\r\n1=%installdir%old\r\n\r\n"
                                             "[PostDelete]\r\n1=" +
                                             h.Program + "help.old\r\n");
    // Help is unpacked after main, so its "tarnel" overwrites main's.
    EXPECT_EQ(ReadIfThere(u.StagingFolder() + "tarnel"), "the help's copy wins, being later");
    EXPECT_EQ(ReadIfThere(u.StagingFolder() + "tarnel-cli"), "new command line");
    EXPECT_EQ(ReadIfThere(u.StagingFolder() + "help.htm"), "<p>help</p>");
    // Each archive's update.ini goes into the instruction file, not into the staging folder.
    EXPECT_FALSE(Exists(u.StagingFolder() + "update.ini"));
    EXPECT_FALSE(Exists(u.UpdateFolder() + "main2.zip")) << "archives go once unpacked";
    EXPECT_FALSE(Exists(h.Program + "tarnel")) << "nothing is written into the program folder";

    // The installer gets the instruction file, the staged files and the program folder, and the
    // next start skips the default-newsreader question once.
    const pid_t pid = HandOverUpdate(h.Installer(), u, h.Home.Path(), h.Program);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The fixture's installer records its three arguments one per line, in this order.
    EXPECT_EQ(ReadIfThere(h.InstallerArgsFile()),
              instructions + "\n" + u.StagingFolder() + "\n" + h.Program + "\n");
    EXPECT_EQ(ReadIfThere(h.Home.Scratch() + "installer.ini"), ReadIfThere(instructions));
    EXPECT_EQ(TRegistry(h.Home.Path()).ReadBool("\\Software\\Quarlstad\\Tarnel2", "IgnoreDefaultCheck"),
              std::optional<bool>(true));
    // An installer that is not there: refused, and the registry is left as it was.
    TRegistry(h.Home.Path()).DeleteValue("\\Software\\Quarlstad\\Tarnel2", "IgnoreDefaultCheck");
    EXPECT_THROW(HandOverUpdate(h.Home.Scratch() + "missing.sh", u, h.Home.Path(), h.Program), EUpdateError);
    EXPECT_FALSE(
        TRegistry(h.Home.Path()).ValueExists("\\Software\\Quarlstad\\Tarnel2", "IgnoreDefaultCheck"));
}

// Each fault refuses the update with its reason, before anything is unpacked: no staged file, no
// instruction file, no archive left.
TEST(UpdateCheck, RefusesWithItsReasonAndUnpacksNothing) {
    struct TCase {
        const char* What;
        std::string Files, Digests; // of the list; "%main%" stands for the good archive's digest
        const char* Reason;
        std::function<void(TUpdater&)> Setup;
    };
    const std::string zeros(64, '0');
    std::vector<TCase> cases = {
        {"a bad checksum",
         "Main=main.zip\r\n",
         "main.zip=" + zeros + "\r\n",
         "does not match its checksum",
         {}},
        {"a missing archive", "Main=gone.zip\r\n", "gone.zip=" + zeros + "\r\n", "HTTP status 404", {}},
        {"no archive named", "", "", "names no archive for the component Main", {}},
        {"no checksum", "Main=main.zip\r\n", "", "no SHA-256 checksum for main.zip", {}},
        {"a name with a folder", "Main=../main.zip\r\n", "../main.zip=%main%\r\n", "with a folder", {}},
        {"an archive that stalls", "Main=main.zip\r\n", "main.zip=%main%\r\n", "did not answer",
         [](TUpdater& u) { u.ArchiveLimits.StallSeconds = 1; }},
        {"an oversized archive", "Main=main.zip\r\n", "main.zip=%main%\r\n", "larger than 100 bytes",
         [](TUpdater& u) { u.ArchiveLimits.MaxBytes = 100; }},
        {"an archive without update.ini",
         "Main=bare.zip\r\n",
         "bare.zip=%bare%\r\n",
         "holds no update.ini",
         {}},
        {"redirects without end", "Main=main.zip\r\n", "main.zip=%main%\r\n", "redirected", {}},
    };
    for (TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TUpdateHome h;
        const std::string main = h.Archive("main.zip", {{"update.ini", "[Copy]\r\n1=x\r\n"}, {"x", "x"}});
        const std::string bare = h.Archive("bare.zip", {{"x", "x"}});
        std::string digests = c.Digests;
        // "%main%" and "%bare%" are both 6 characters, the length replaced; only the first
        // occurrence is swapped, which is enough because each case names an archive once.
        for (auto [from, to] : {std::pair{"%main%", main}, std::pair{"%bare%", bare}})
            if (size_t at = digests.find(from); at != std::string::npos) digests.replace(at, 6, to);
        h.Server.Serve("update/update.ini", List("Main=2\r\n", c.Files, digests));
        std::string address = h.Server.Address("/update");
        // The list is still checked at the plain address below; only the downloading updater gets
        // the stalling or looping path.
        if (std::string(c.What) == "an archive that stalls") address = h.Server.Address("/stall/update");
        if (std::string(c.What) == "redirects without end") address = h.Server.Address("/loop/update");
        std::vector<TUpdateArchive> archives;
        {
            TUpdater check = h.Updater();
            archives = check.Check();
        }
        // Even the cases with no archive name, no checksum or a folder in the name yield one
        // archive here, so those faults are raised only by DownloadAndUnpack.
        ASSERT_EQ(archives.size(), 1u);
        TUpdater u(address, h.Home.Path(), h.Program);
        // Setup lowers a limit on the downloading updater only; the other cases keep its defaults.
        if (c.Setup) c.Setup(u);
        // An earlier, failed run's leftovers are not taken along either.
        WriteFile(u.StagingFolder() + "stale", "from before");
        // Every case, the one-second stall included, must be refused within ten seconds.
        const auto start = std::chrono::steady_clock::now();
        try {
            u.DownloadAndUnpack(archives);
            ADD_FAILURE() << "not refused";
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.Reason));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(Exists(u.UpdateFolder())) << "nothing left in the update folder";
    }
}

TEST(UpdateCheck, TheVersionListIsBoundedAndItsSignatureChecked) {
    TUpdateHome h;
    TTestKey key, other;
    const std::string list =
        List("Main=2\r\n", "Main=main.zip\r\n", "main.zip=" + std::string(64, 'a') + "\r\n");
    std::string tampered = key.Sign(list);
    // Swapping the 6-character "Main=2" for "Main=9" keeps the length, so only the signature check
    // can catch the change.
    tampered.replace(tampered.find("Main=2"), 6, "Main=9");
    struct {
        const char* What;
        std::string Served;
        std::string KeyPem; // installed as update-key.pem ("" none)
        const char* Reason; // "" for a list taken
    } cases[] = {
        {"unsigned, no key", list, "", ""},
        {"signed, its key", key.Sign(list), key.PublicPem(), ""},
        {"signed, another key", key.Sign(list), other.PublicPem(), "does not verify"},
        {"changed after signing", tampered, key.PublicPem(), "does not verify"},
        {"signature stripped", list, key.PublicPem(), "accepts only signed lists"},
        {"signed, no key to check it", key.Sign(list), "", "no update key"},
        {"a section after the signature", key.Sign(list) + "[Files]\r\nMain=evil.zip\r\n", key.PublicPem(),
         "sections after its signature"},
        {"a signature that is not Base64", list + "[Signature]\r\nEd25519=@@@\r\n", key.PublicPem(),
         "cannot be read"},
        {"oversized", list + std::string(70000, ';'), "", "larger than 65536 bytes"},
    };
    // The fixture is shared, so each case rewrites the served list and the key file; unlinking the
    // key file keeps an earlier case's key from lingering.
    for (auto& c : cases) {
        SCOPED_TRACE(c.What);
        h.Server.Serve("update/update.ini", c.Served);
        if (c.KeyPem.empty())
            ::unlink((h.Program + "update-key.pem").c_str());
        else
            WriteFile(h.Program + "update-key.pem", c.KeyPem);
        TUpdater u = h.Updater();
        // An empty reason means the list must be taken and offer main.zip.
        if (std::string(c.Reason).empty()) {
            EXPECT_EQ(Names(u.Check()), std::vector<std::string>{"Main:main.zip"});
        } else {
            try {
                u.Check();
                ADD_FAILURE() << "not refused";
            } catch (const std::exception& e) {
                EXPECT_THAT(e.what(), HasSubstr(c.Reason));
            }
        }
    }
    // No address: no call at all.
    const size_t asked = h.Server.Requests().size();
    TUpdater none("", h.Home.Path(), h.Program);
    EXPECT_THROW(none.Check(), EUpdateError);
    EXPECT_EQ(h.Server.Requests().size(), asked);
}

TEST(UpdateCheck, AStopEndsAStalledDownload) {
    TUpdateHome h;
    const std::string main = h.Archive("main.zip", {{"update.ini", "[Copy]\r\n1=x\r\n"}});
    // The /stall path leaves the archive request unanswered, so only Stop can end it here.
    TUpdater u(h.Server.Address("/stall/update"), h.Home.Path(), h.Program);
    // Another thread sets Stop after 300 ms while DownloadAndUnpack blocks on the stalled request.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        u.Stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(u.DownloadAndUnpack({{"Main", "main.zip", main}}), EHttpError);
    // The join must come before the thread object is destroyed, or std::thread would terminate the
    // program.
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(Exists(u.UpdateFolder()));
}
