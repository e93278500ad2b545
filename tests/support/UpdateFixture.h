#pragma once

// What the update tests serve and check: component archives with their update.ini, version lists
// (signed with a key pair made here when asked), the installed versions, and a stand-in installer
// that records its arguments.

#include "app/Base64.h"
#include "app/FileUtils.h"
#include "app/ZipArchive.h"
#include "nntp/UpdateCheck.h"
#include "support/TestHome.h"
#include "support/UpdateServer.h"

#include <fstream>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tarnel::test {

// An Ed25519 key pair made for one test.
class TTestKey {
  public:
    TTestKey() : Key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
    std::string PublicPem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), Key_.get());
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<size_t>(n));
    }
    // The list's text followed by its signature section.
    std::string Sign(const std::string& text) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, Key_.get());
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size());
        return text + "[Signature]\r\nEd25519=" +
               Base64Encode(std::string_view(reinterpret_cast<const char*>(signature), length)) + "\r\n";
    }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> Key_;
};

// A private program folder with the installed versions and the update server, for a home.
struct TUpdateSite {
    TTestHome& Home;
    std::string Program;
    TUpdateServer Server;
    // Where the update address points: the "update" folder of the served root.
    std::string Served;

    explicit TUpdateSite(TTestHome& home)
        : Home(home), Program(home.UsePrivateProgramDir()),
          Served(WriteFile(Server.Root() + "update/.keep", "").substr(0, Server.Root().size() + 7)) {}

    // tarnel2.ini of the program folder ("" removes it).
    void Installed(const std::string& versions) const {
        if (versions.empty())
            ::unlink((Program + "tarnel2.ini").c_str());
        else
            WriteFile(Program + "tarnel2.ini", "[Version]\r\n" + versions);
    }

    // A component archive on the server: the files given (update.ini among them, unless left out);
    // returns its SHA-256.
    std::string Archive(const std::string& name, const std::map<std::string, std::string>& files) const {
        std::vector<TZipEntry> entries;
        for (const auto& [file, content] : files)
            entries.push_back({file, WriteFile(Home.Scratch() + "zip/" + name + "/" + file, content)});
        WriteZip(Served + name, entries);
        return FileSha256(Served + name);
    }

    // The stand-in installer: a script that writes its arguments, one a line, into installer.args
    // beside it, and copies the instruction file there.
    std::string Installer() const {
        const std::string path = Home.Scratch() + "installer.sh";
        WriteFile(
            path,
            "#!/bin/sh\nout=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$out/installer.args.tmp\"\n"
            "cp \"$1\" \"$out/installer.ini\"\nmv \"$out/installer.args.tmp\" \"$out/installer.args\"\n");
        ::chmod(path.c_str(), 0700);
        return path;
    }
    std::string InstallerArgsFile() const { return Home.Scratch() + "installer.args"; }

    TUpdater Updater() const { return TUpdater(Server.Address("/update"), Home.Path(), Program); }
};

struct TOwnHome {
    TTestHome OwnHome;
};

// A home of its own with its update site.
struct TUpdateHome : TOwnHome, TUpdateSite {
    TUpdateHome() : TUpdateSite(OwnHome) {}
};

inline std::string ReadIfThere(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace tarnel::test
