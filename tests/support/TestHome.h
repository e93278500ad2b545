#pragma once

#include "app/FileUtils.h"

#include <string>

namespace tarnel::test {

// Points TARNEL_HOME at a fresh private folder for the life of the object, and restores the
// previous value afterwards. TARNEL_PROGRAM_DIR is left as CTest sets it (the build's resources)
// unless a program folder is given.
class TTestHome {
  public:
    TTestHome();
    ~TTestHome();
    TTestHome(const TTestHome&) = delete;
    TTestHome& operator=(const TTestHome&) = delete;

    // The home folder, ending in "/".
    std::string Path() const { return Temp_.Path() + "home/"; }
    // A second private folder for scratch files, ending in "/".
    std::string Scratch() const { return Temp_.Path() + "scratch/"; }
    // Uses a private program folder (created empty) instead of the build's resources.
    std::string UsePrivateProgramDir();

  private:
    TTempDir Temp_;
    std::string OldHome_, OldProgram_;
    bool HadHome_ = false, HadProgram_ = false;
};

// Path of a file under tests/data.
std::string DataFile(const std::string& relative);

// Writes a file (creating folders); returns its path.
std::string WriteFile(const std::string& path, const std::string& content);

} // namespace tarnel::test
