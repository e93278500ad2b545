/*
 * Works out the folders the program uses from environment variables, the password database and the
 * running binary's location, and creates the per-user home folder. Each public function returns
 * its path through WithTrailingSlash, so joining a file name needs no separator. CreateHomeDir
 * builds any missing parents with MakeFolders. It raises EInOutError when the folder cannot be
 * made or cannot be written to. DownloadDir reads the xdg-user-dirs file only when its variable is
 * unset.
 */
#include "app/Folders.h"

#include "app/Exceptions.h"
#include "app/TextUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace tarnel {

namespace {

// An unset variable and an empty one both give the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

// HOME first, then the password database, then /tmp, so callers always get some path.
std::string UserHome() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// Unlike UserHome, the password database wins over $USER here; an empty result becomes "default"
// in HomeUserName.
std::string LoginName() {
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
    return EnvOr("USER", "");
}

// mkdir -p, new folders with mode 0700. On failure returns false with the folder that could not be
// made (or the path itself when it is there but no folder) and errno of the failing call.
bool MakeFolders(const std::string& path, std::string& failed, int& error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return true;
    std::vector<std::string> missing;
    // Walks up from the target, collecting each missing ancestor. A trailing slash normalises to
    // an empty filename, so that part is dropped first: "/a/b/" becomes "/a/b".
    fs::path p = fs::path(path).lexically_normal();
    if (!p.empty() && p.filename().empty()) p = p.parent_path();
    while (!p.empty() && !fs::exists(p, ec)) {
        missing.push_back(p.string());
        // At the root the parent is the path itself, so this ends the walk.
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    // Folders are made from the outermost down; EEXIST is passed over because the folder may
    // appear between the check and the mkdir.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            failed = *it;
            error = errno;
            return false;
        }
    // An existing non-folder at the path never entered missing, so it is caught here and reported
    // as ENOTDIR.
    if (fs::is_directory(path, ec)) return true;
    failed = path;
    error = ENOTDIR;
    return false;
}

} // namespace

std::string WithTrailingSlash(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

std::string HomeUserName(const std::string& loginName) {
    std::string name = Trim(loginName);
    return name.empty() ? "default" : name;
}

std::string CreateHomeDir() {
    std::string home = EnvOr("TARNEL_HOME", "");
    if (home.empty()) {
        std::string data = EnvOr("XDG_DATA_HOME", UserHome() + "/.local/share");
        home = WithTrailingSlash(data) + "tarnel/" + HomeUserName(LoginName());
    }
    home = WithTrailingSlash(home);
    std::string failed;
    int error = 0;
    if (!MakeFolders(home, failed, error)) {
        std::string text = "Could not create the home folder " + home;
        // The failing folder is named only when it differs from the home folder itself.
        if (WithTrailingSlash(failed) != home) text += " (at " + failed + ")";
        throw EInOutError(text + ": " + std::strerror(error));
    }
    // Existence alone is not enough: the folder must be writable and enterable for the files kept
    // in it.
    if (access(home.c_str(), W_OK | X_OK) != 0)
        throw EInOutError("Could not use the home folder " + home + ": " + std::strerror(errno));
    return home;
}

std::string ExecutableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return WithTrailingSlash(exe.parent_path().string());
}

std::string ProgramDir() {
    std::string env = EnvOr("TARNEL_PROGRAM_DIR", "");
    if (!env.empty()) return WithTrailingSlash(env);
    std::error_code ec;
    // A build tree or an installed tree: <prefix>/bin/tarnel beside <prefix>/share/tarnel.
    fs::path beside = fs::path(ExecutableDir()) / ".." / "share" / "tarnel";
    // weakly_canonical folds the ".." out, so /usr/bin/../share/tarnel gives /usr/share/tarnel.
    if (fs::is_directory(beside, ec)) return WithTrailingSlash(fs::weakly_canonical(beside, ec).string());
#ifdef TARNEL_INSTALL_DATADIR
    if (fs::is_directory(TARNEL_INSTALL_DATADIR, ec)) return WithTrailingSlash(TARNEL_INSTALL_DATADIR);
#endif
    return ExecutableDir();
}

std::string DownloadDir() {
    std::string dir = EnvOr("XDG_DOWNLOAD_DIR", "");
    if (dir.empty()) {
        // xdg-user-dirs keeps the folder in user-dirs.dirs as XDG_DOWNLOAD_DIR="$HOME/...".
        std::string config = EnvOr("XDG_CONFIG_HOME", UserHome() + "/.config");
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        while (std::getline(in, line)) {
            const std::string key = "XDG_DOWNLOAD_DIR=";
            // Only lines starting with the key count. A later matching line overrides an earlier
            // one, and values that are not absolute after $HOME expansion are ignored.
            if (line.rfind(key, 0) != 0) continue;
            std::string v = line.substr(key.size());
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            if (v.rfind("$HOME", 0) == 0) v = UserHome() + v.substr(5);
            if (!v.empty() && v[0] == '/') dir = v;
        }
    }
    if (dir.empty()) dir = UserHome() + "/Downloads";
    return WithTrailingSlash(dir);
}

} // namespace tarnel
