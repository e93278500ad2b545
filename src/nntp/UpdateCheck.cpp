/*
 * Fetches the update server's version list, checks its optional Ed25519 signature against a key in
 * the program folder, and compares its component versions with those in tarnel2.ini. Check returns
 * the archives that are newer, and DownloadAndUnpack takes that list. DownloadAndUnpack validates
 * every name and digest before any download, fetches each archive into a private update folder,
 * and checks its SHA-256. Unpack then extracts the archives in turn into a scratch folder,
 * collects their update.ini instructions into one numbered instruction file, and moves their files
 * into the staging folder. HandOverUpdate comes last and passes those paths to the installer it
 * spawns.
 */
#include "nntp/UpdateCheck.h"

#include "app/Base64.h"
#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/IniFile.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/TextUtils.h"
#include "app/ZipArchive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

// Declared for posix_spawn, so that the installer inherits this process's environment.
extern char** environ;

namespace tarnel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRegistryKey = "\\Software\\Quarlstad\\Tarnel2";
// A line matches this after only trailing whitespace is trimmed, so the same text with leading
// spaces is not taken as the signature header.
constexpr const char* kSignatureHeader = "[Signature]";
// Only these sections of an archive's update.ini reach the instruction file; any other section is
// dropped.
const char* const kInstructionSections[] = {"Copy", "Rename", "PreDelete", "PostDelete"};

// Falls back to 1 when the key is missing or its trimmed text does not parse. For example "Main= 3
// " gives 3 and "Main=x" gives 1.
int VersionOf(const TIniDocument& ini, const std::string& component) {
    const std::optional<std::string> v = ini.Read("Version", component);
    if (!v) return 1;
    return ParseInt(Trim(*v)).value_or(1);
}

// A name the server gives becomes a file name only when it is bare already: anything a folder
// could be read from is refused, not repaired.
bool IsBareName(const std::string& name) {
    // "." and ".." are refused by name because they hold no slash. A name such as "../x" or "a\b"
    // fails in the loop on its separator.
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

// A SHA-256 digest as hex is exactly 64 digits. Case is not checked here because ReadVersionList
// lowercases the digests and FileSha256 writes lower case.
bool IsHexDigest(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Returns false for a signature that does not match or a context that cannot be set up, but throws
// when the installed key cannot be parsed or is not Ed25519. A key problem is thereby reported as
// such and not as a mere mismatch. Ed25519 takes no separate digest, hence the null digest in the
// init call and the one-shot EVP_DigestVerify.
bool VerifyEd25519(std::string_view message, const std::string& signature, const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    if (!bio) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) throw EUpdateError("The update key of this installation cannot be read");
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        throw EUpdateError("The update key of this installation is not an Ed25519 key");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// Every occurrence of the placeholder, in its exact case.
std::string ReplaceExact(const std::string& text, const std::string& placeholder, const std::string& by) {
    // For example, text "%INSTALLDIR%bin" with by "/opt/t/" gives "/opt/t/bin". Text between hits
    // is copied unchanged.
    std::string r;
    size_t at = 0;
    for (size_t hit; (hit = text.find(placeholder, at)) != std::string::npos; at = hit + placeholder.size())
        r += text.substr(at, hit - at) + by;
    return r + text.substr(at);
}

void MakePrivateFolder(const std::string& path) {
    std::error_code ec;
    // create_directories succeeds on an existing folder. The chmod that follows makes it
    // owner-only (0700) either way.
    fs::create_directories(path, ec);
    if (ec) throw EUpdateError("Unable to create the folder " + path + ": " + ec.message());
    ::chmod(path.c_str(), 0700);
}

void RemoveAll(const std::string& path) {
    std::error_code ec;
    // Errors are discarded; a path that does not exist is not an error.
    fs::remove_all(path, ec);
}

} // namespace

const std::vector<std::string>& UpdateComponents() {
    static const std::vector<std::string> components = {"Main", "DB", "SSL", "Help", "Misc"};
    return components;
}

std::map<std::string, int> InstalledVersions(const std::string& programDir) {
    TIniDocument ini;
    // Any failure to read or parse leaves an empty document, so every component still appears in
    // the result.
    try {
        ini.Parse(ReadFileText(WithTrailingSlash(programDir) + "tarnel2.ini"));
    } catch (const std::exception&) {
        // Not installed with one: every component reads as version 1.
    }
    std::map<std::string, int> versions;
    for (const std::string& c : UpdateComponents())
        versions[c] = VersionOf(ini, c);
    return versions;
}

TVersionList ReadVersionList(const std::string& text, const std::string& publicKeyPem) {
    TVersionList list;
    // The signature section, when there is one, is the list's last; what it signs is all before it.
    size_t header = std::string::npos;
    // Stops at the first line that trims to "[Signature]", and header becomes the byte offset of
    // that line. With "[Version]\nMain=2\n[Signature]\n..." header is 17, and the signed bytes are
    // "[Version]\nMain=2\n", final newline included.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (TrimRight(std::string_view(text).substr(at, end - at)) == kSignatureHeader) {
            header = at;
            break;
        }
        at = end + 1;
    }
    if (header != std::string::npos) {
        TIniDocument tail(std::string_view(text).substr(header));
        // Exactly one section in the tail means nothing can follow the signature unsigned.
        if (tail.Sections().size() != 1)
            throw EUpdateError("The version list has sections after its signature: refused");
        const std::optional<std::string> value = tail.Read("Signature", "Ed25519");
        std::optional<std::string> signature = value ? Base64DecodeStrict(Trim(*value)) : std::nullopt;
        // An Ed25519 signature is always 64 bytes; a Base64 value of any other length is refused
        // before verification.
        if (!signature || signature->size() != 64)
            throw EUpdateError("The signature of the version list cannot be read: refused");
        if (publicKeyPem.empty())
            throw EUpdateError("The version list is signed, but this installation has no update key to "
                               "check it with: refused");
        if (!VerifyEd25519(std::string_view(text).substr(0, header), *signature, publicKeyPem))
            throw EUpdateError("The signature of the version list does not verify: refused");
        list.Signed = true;
    } else if (!publicKeyPem.empty()) {
        throw EUpdateError("The version list is not signed, and this installation accepts only signed "
                           "lists: refused");
    }
    // Without a header, substr(0, npos) is the whole text.
    const TIniDocument ini(std::string_view(text).substr(0, header));
    for (const std::string& c : UpdateComponents()) {
        list.Versions[c] = VersionOf(ini, c);
        list.Files[c] = Trim(ini.Read("Files", c).value_or(""));
    }
    for (const std::string& name : ini.SectionKeys("SHA256"))
        list.Digests[name] = LowerCase(Trim(ini.Read("SHA256", name).value_or("")));
    return list;
}

std::vector<TUpdateArchive> NewerArchives(const std::map<std::string, int>& installed,
                                          const TVersionList& list) {
    std::vector<TUpdateArchive> r;
    for (const std::string& c : UpdateComponents()) {
        auto have = installed.find(c);
        // A component missing from installed counts as version 1, as InstalledVersions would give
        // it.
        const int current = have == installed.end() ? 1 : have->second;
        // Equal versions are skipped. For example, installed Main 3 with list 4 is fetched, while
        // 4 against 4 is not. at() throws std::out_of_range for a list lacking a component;
        // ReadVersionList fills all five.
        if (current >= list.Versions.at(c)) continue;
        const std::string& name = list.Files.at(c);
        auto digest = list.Digests.find(name);
        r.push_back({c, name, digest == list.Digests.end() ? std::string() : digest->second});
    }
    return r;
}

std::string FileSha256(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link as the final path component.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw EUpdateError("Unable to read " + path + ": " + std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            throw EUpdateError("Unable to read " + path + ": " + why);
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // For SHA-256, length becomes 32, so the result has 64 hex digits and can be compared with the
    // list's digests.
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string r;
    for (unsigned int i = 0; i < length; ++i) {
        r += hex[digest[i] >> 4];
        r += hex[digest[i] & 15];
    }
    return r;
}

TUpdater::TUpdater(std::string address, std::string homeDir, std::string programDir)
    : Address_(std::move(address)), HomeDir_(WithTrailingSlash(homeDir)),
      ProgramDir_(WithTrailingSlash(programDir)) {
    while (!Address_.empty() && Address_.back() == '/')
        Address_.pop_back();
    ListLimits.MaxBytes = 64 * 1024;
    ListLimits.StallSeconds = 30;
    ListLimits.TotalSeconds = 120;
    ArchiveLimits.MaxBytes = int64_t(256) << 20;
}

std::string TUpdater::Url(const std::string& name) const {
    return Address_ + "/" + name;
}

std::vector<TUpdateArchive> TUpdater::Check() {
    if (Address_.empty()) throw EUpdateError("No update address is set");
    THttpGet get(ListLimits, &Stop);
    const std::string text = get.Get(Url("update.ini"));
    std::string key;
    // The mere presence of the key file makes ReadVersionList demand a signed list.
    if (::access(PublicKeyFile().c_str(), F_OK) == 0) key = ReadFileText(PublicKeyFile());
    const TVersionList list = ReadVersionList(text, key);
    WriteLog(std::string("Version list read") + (list.Signed ? " (signature verified)" : ""));
    return NewerArchives(InstalledVersions(ProgramDir_), list);
}

std::string TUpdater::DownloadAndUnpack(const std::vector<TUpdateArchive>& archives) {
    if (archives.empty()) throw EUpdateError("Nothing to update.");
    // A fresh folder for each run: nothing of an earlier, failed one is taken along.
    RemoveAll(UpdateFolder());
    // Everything about an archive is checked before the first byte is fetched.
    for (const TUpdateArchive& a : archives) {
        // All three checks run over every archive before the private folder is made, so a bad list
        // fetches nothing.
        if (a.Name.empty())
            throw EUpdateError("The version list names no archive for the component " + a.Component);
        if (!IsBareName(a.Name))
            throw EUpdateError("The version list names the archive \"" + EscapeControls(a.Name) +
                               "\" with a folder: refused");
        if (!IsHexDigest(a.Sha256))
            throw EUpdateError("The version list gives no SHA-256 checksum for " + a.Name + ": refused");
    }
    MakePrivateFolder(UpdateFolder());
    try {
        // One getter with ArchiveLimits serves all archives, each watched through the same Stop
        // flag.
        THttpGet get(ArchiveLimits, &Stop);
        get.OnProgress = OnBytes;
        for (const TUpdateArchive& a : archives) {
            if (OnStep) OnStep(a.Name);
            const std::string path = UpdateFolder() + a.Name;
            get.GetToFile(Url(a.Name), path);
            // The digest is taken over the whole file once it is on disk. A mismatch unlinks it,
            // and the catch below then clears the folder.
            const std::string digest = FileSha256(path);
            if (digest != a.Sha256) {
                ::unlink(path.c_str());
                throw EUpdateError("The archive " + a.Name + " does not match its checksum (SHA-256 " +
                                   digest + ", the list gives " + a.Sha256 + "): refused and deleted");
            }
        }
        // The empty name tells OnStep that downloading is over and unpacking begins.
        if (OnStep) OnStep("");
        Unpack(archives);
    } catch (...) {
        // Nothing is left half done: no archive, no unpacked file, no instruction file.
        RemoveAll(UpdateFolder());
        // Rethrown unchanged, so callers still see EHttpError or EUpdateError as raised.
        throw;
    }
    return InstructionFile();
}

void TUpdater::Unpack(const std::vector<TUpdateArchive>& archives) {
    MakePrivateFolder(StagingFolder());
    const std::string unpack = UpdateFolder() + "unpack/";
    TIniDocument instructions;
    std::map<std::string, int> counts;
    TUnzipRules rules;
    // These caps bound what ExtractZip may write across the archives.
    rules.MaxTotalBytes = uint64_t(1) << 30;
    rules.MaxRatio = 1000;
    for (const TUpdateArchive& a : archives) {
        // The scratch folder is emptied for each archive, so that one archive's update.ini or
        // files cannot carry over into the next.
        RemoveAll(unpack);
        MakePrivateFolder(unpack);
        const std::string archive = UpdateFolder() + a.Name;
        try {
            // The callback returns false once Stop is set, which lets a long extraction be ended
            // from another thread.
            ExtractZip(archive, unpack, rules, [this](int) { return !Stop.load(); });
        } catch (const EZipError& e) {
            throw EUpdateError("The archive " + a.Name + " cannot be unpacked: " + e.what());
        }
        ::unlink(archive.c_str());
        const std::string ini = unpack + "update.ini";
        if (::access(ini.c_str(), F_OK) != 0)
            throw EUpdateError("The archive " + a.Name + " holds no update.ini: refused");
        const TIniDocument steps(ReadFileText(ini));
        ::unlink(ini.c_str());
        for (const char* section : kInstructionSections) {
            for (std::string value : steps.SectionValues(section)) {
                value = ReplaceExact(value, "%INSTALLDIR%", ProgramDir_);
                // Numbering runs per section across all archives. If archive A has two Copy values
                // and B one, they become 1, 2 and 3.
                instructions.Write(section, std::to_string(++counts[section]), value);
            }
        }
        // The files join the staging folder; a later archive's file replaces an earlier one's.
        for (const fs::directory_entry& e : fs::directory_iterator(unpack)) {
            std::error_code ec;
            // Only top-level entries are moved. Unpack and staging folders both lie inside the
            // update folder, so rename moves them without copying.
            fs::rename(e.path(), fs::path(StagingFolder()) / e.path().filename(), ec);
            if (ec)
                throw EUpdateError("Unable to stage " + e.path().filename().string() + ": " + ec.message());
        }
    }
    RemoveAll(unpack);
    // Written last and atomically: the instruction file appears only after every archive has been
    // staged.
    WriteFileAtomic(InstructionFile(), instructions.Text());
}

pid_t HandOverUpdate(const std::string& installer, const TUpdater& updater, const std::string& homeDir,
                     const std::string& programDir) {
    if (installer.empty()) throw EUpdateError("No installer is set");
    // Written before the spawn and deleted again if the spawn fails.
    TRegistry(WithTrailingSlash(homeDir)).WriteBool(kRegistryKey, "IgnoreDefaultCheck", true);
    std::vector<std::string> args = {installer, updater.InstructionFile(), updater.StagingFolder(),
                                     WithTrailingSlash(programDir)};
    std::vector<char*> argv;
    // argv points into args, which must stay alive until posix_spawn returns.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Started directly, no shell between: the paths are arguments, never a command line.
    // It gets standard input, output and error, and none of the program's other files.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptors 3 and above are closed, leaving only standard input, output and
    // error.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // posix_spawn takes the installer path as given, with no PATH search. It returns an error
    // number without setting errno, hence strerror(rc).
    const int rc = ::posix_spawn(&pid, installer.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        TRegistry(WithTrailingSlash(homeDir)).DeleteValue(kRegistryKey, "IgnoreDefaultCheck");
        throw EUpdateError("Unable to start the installer " + installer + ": " + std::strerror(rc));
    }
    WriteLog("Update handed over to " + installer + " (process " + std::to_string(pid) + ")");
    return pid;
}

} // namespace tarnel
