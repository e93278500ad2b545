/*
 * Gives each test a private TARNEL_HOME, and optionally a private TARNEL_PROGRAM_DIR, under a
 * temporary folder. The constructor saves the old values and creates the home and scratch folders,
 * and the destructor restores or removes both variables. After each change, the language file is
 * freed and the strings are reloaded.
 */
#include "support/TestHome.h"

#include "app/LangFile.h"
#include "app/LangStrings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace tarnel::test {

TTestHome::TTestHome() {
    // The variables are saved so the destructor can restore them, or remove them when they were
    // unset.
    if (const char* h = std::getenv("TARNEL_HOME")) {
        HadHome_ = true;
        OldHome_ = h;
    }
    if (const char* p = std::getenv("TARNEL_PROGRAM_DIR")) {
        HadProgram_ = true;
        OldProgram_ = p;
    }
    fs::create_directories(Temp_.Path() + "scratch");
    fs::create_directories(Path());
    // As the program makes its own home folder: private to the user.
    fs::permissions(Path(), fs::perms::owner_all, fs::perm_options::replace);
    setenv("TARNEL_HOME", Path().c_str(), 1);
    // Reloaded after the variable changes, so the strings come from the new folders.
    FreeLangFile();
    ReloadLangStrings();
}

TTestHome::~TTestHome() {
    if (HadHome_)
        setenv("TARNEL_HOME", OldHome_.c_str(), 1);
    else
        unsetenv("TARNEL_HOME");
    if (HadProgram_)
        setenv("TARNEL_PROGRAM_DIR", OldProgram_.c_str(), 1);
    else
        unsetenv("TARNEL_PROGRAM_DIR");
    FreeLangFile();
    ReloadLangStrings();
}

std::string TTestHome::UsePrivateProgramDir() {
    // The folder is created empty inside the same temporary folder and is removed with it.
    std::string dir = Temp_.Path() + "program/";
    fs::create_directories(dir);
    setenv("TARNEL_PROGRAM_DIR", dir.c_str(), 1);
    FreeLangFile();
    ReloadLangStrings();
    return dir;
}

std::string DataFile(const std::string& relative) {
    // TARNEL_TEST_DATA is given at build time.
    return std::string(TARNEL_TEST_DATA) + "/" + relative;
}

std::string WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode writes the content byte for byte.
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

} // namespace tarnel::test
