#pragma once

#include "app/Exceptions.h"
#include "nntp/HttpGet.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarnel {

// An update that cannot go on: a version list that is not sound, an archive that does not match its
// checksum or cannot be unpacked, an installer that cannot start. The message says which and why.
TARNEL_EXCEPTION(EUpdateError, Exception)

// The components in the order they are compared: "Main", "DB", "SSL", "Help", "Misc".
const std::vector<std::string>& UpdateComponents();

// One archive to fetch: the component it updates, its file name on the server and the SHA-256 of
// its bytes (lower-case hex) as the version list gives them.
struct TUpdateArchive {
    std::string Component;
    std::string Name;
    std::string Sha256;
};

// The installed versions from tarnel2.ini in the program folder (section "Version"); a missing file
// or key reads as 1.
std::map<std::string, int> InstalledVersions(const std::string& programDir);

// The version list of the update server (update.ini): section "Version" with the five components'
// numbers, "Files" with their archive names, "SHA256" with each archive's digest, and optionally a
// last section "Signature" whose line "Ed25519=" holds the Base64 of an Ed25519 signature over
// every byte of the list before the "[Signature]" line.
//
// The signature is checked against the public key given (PEM): a list that carries one must verify,
// and with a key installed a list without one is refused, so a list cannot be stripped of it. Raises
// EUpdateError when the list is refused.
struct TVersionList {
    std::map<std::string, int> Versions;        // by component, 1 when missing
    std::map<std::string, std::string> Files;   // by component, "" when missing
    std::map<std::string, std::string> Digests; // by archive name
    bool Signed = false;
};
TVersionList ReadVersionList(const std::string& text, const std::string& publicKeyPem);

// The archives of the components the list has newer than the installed ones, in component order.
// An empty name or a missing digest is kept: the download refuses it with its reason.
std::vector<TUpdateArchive> NewerArchives(const std::map<std::string, int>& installed,
                                          const TVersionList& list);

// The SHA-256 of a file's bytes, lower-case hex; EUpdateError when it cannot be read.
std::string FileSha256(const std::string& path);

// The update check and download over an update address. The update folder ("update" in the home
// folder) holds the downloaded archives, then the unpacked files ("files") and the instruction file
// for the installer ("tupdate.ini"). Every method runs on the calling thread; Stop (set from any
// thread) ends a transfer or an unpacking within a fraction of a second.
class TUpdater {
  public:
    // address: the update server's base address ("https://host/update"); homeDir and programDir end
    // in "/".
    TUpdater(std::string address, std::string homeDir, std::string programDir);

    THttpLimits ListLimits;    // the version list: 64 KiB, 30 s of silence
    THttpLimits ArchiveLimits; // each archive: 256 MiB, 60 s of silence
    std::atomic<bool> Stop{false};
    // Called as an archive arrives (bytes so far, its announced size).
    std::function<void(int64_t received, int64_t total)> OnBytes;
    // Called as each step begins: an archive's download ("name"), then the unpacking ("").
    std::function<void(const std::string& archive)> OnStep;

    // The archives of newer components; nothing when all are current. Raises EHttpError when the
    // list cannot be fetched and EUpdateError when it is refused.
    std::vector<TUpdateArchive> Check();
    // Downloads the archives into a fresh update folder, each checked against its digest as it
    // arrives (a mismatch deletes it and refuses the update before anything is unpacked), then
    // unpacks them into the staging folder and writes the instruction file: the values of each
    // archive's update.ini sections "Copy", "Rename", "PreDelete", "PostDelete", numbered 1, 2, ...
    // per section over all archives in order, "%INSTALLDIR%" replaced by the program folder.
    // Returns the instruction file's path. Any failure raises and leaves nothing unpacked.
    std::string DownloadAndUnpack(const std::vector<TUpdateArchive>& archives);

    std::string UpdateFolder() const { return HomeDir_ + "update/"; }
    std::string StagingFolder() const { return UpdateFolder() + "files/"; }
    std::string InstructionFile() const { return UpdateFolder() + "tupdate.ini"; }
    // The public key the version list is checked with: update-key.pem in the program folder.
    std::string PublicKeyFile() const { return ProgramDir_ + "update-key.pem"; }

  private:
    std::string Url(const std::string& name) const;
    void Unpack(const std::vector<TUpdateArchive>& archives);

    std::string Address_, HomeDir_, ProgramDir_;
};

// The last step: "IgnoreDefaultCheck" written into the registry (the next start skips the
// default-newsreader question once), then the installer started as a child process, without a
// shell, with the instruction file, the staging folder and the program folder as its arguments.
// Returns its process ID; EUpdateError when it cannot be started.
pid_t HandOverUpdate(const std::string& installer, const TUpdater& updater, const std::string& homeDir,
                     const std::string& programDir);

} // namespace tarnel
