#pragma once

#include "app/Folders.h"
#include "app/IniFile.h"
#include "app/SettingsOptions.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace tarnel {

enum class TOptionType { Integer, Boolean, String, Colour };

struct TOptionDef {
    std::string Name;
    TOptionType Type;
    int32_t IntDefault;     // Integer, Boolean (0/1) and Colour
    std::string StrDefault; // String (computed when the table is built)
};

class TSettings;

// One of the four list sections ("CustomHeaders", "MainToolbar", "ViewToolbar", "EditToolbar").
// The list order is the order of the lines in the file; the keys are ignored when loading and
// written as 0, 1, 2 ... when saving.
class TSettingsList {
public:
    TSettingsList(TSettings& owner, std::string section, std::vector<std::string> defaults);
    void Add(const std::string& item) { Items_.push_back(item); }
    void Clear() { Items_.clear(); }
    int Count() const { return static_cast<int>(Items_.size()); }
    const std::string& Item(int index) const { return Items_.at(static_cast<size_t>(index)); }
    const std::vector<std::string>& Items() const { return Items_; }
    void Load();
    void Save();
    // Toolbar lists: back to the built-in items (not saved).
    void Reset() { Items_ = Defaults_; }
    const std::vector<std::string>& Defaults() const { return Defaults_; }

private:
    TSettings& Owner_;
    std::string Section_;
    std::vector<std::string> Defaults_;
    std::vector<std::string> Items_;
};

// The options file settings.ini in the home folder. No value is kept between calls: each getter
// reads the file (a cheap stat tells whether the text read last time is still current) and each
// setter writes it at once, through a temporary file renamed into place. Safe from any thread;
// the lists are for the main thread.
class TSettings {
public:
    // homeDir ends in "/"; the file is homeDir + "settings.ini". Loads the custom-header list.
    explicit TSettings(const std::string& homeDir);

    const std::string& FileName() const { return FileName_; }

    // The option table, in the order of the description; lookup ignores case.
    static const std::vector<TOptionDef>& Options();
    static const TOptionDef* FindOption(std::string_view name);
    // An option that holds a password (its name ends in "Password"): shown only when asked for.
    static bool IsSecret(const TOptionDef& option);

    // Typed access by value name. A missing or unparsable value gives the default; a failed write
    // raises EInOutError "Unable to write to <path>".
    int32_t GetInteger(std::string_view name) const;
    bool GetBoolean(std::string_view name) const;
    std::string GetString(std::string_view name) const;
    void SetInteger(std::string_view name, int32_t value);
    void SetBoolean(std::string_view name, bool value);
    void SetString(std::string_view name, std::string_view value);

    // Raw access to any key of any section (the lists use it).
    std::vector<std::string> ReadSectionValues(std::string_view section) const;
    void ReplaceSection(std::string_view section, const std::vector<std::string>& values);

    TSettingsList& CustomHeaders() { return CustomHeaders_; }
    TSettingsList& MainToolbar() { return MainToolbar_; }
    TSettingsList& ViewToolbar() { return ViewToolbar_; }
    TSettingsList& EditToolbar() { return EditToolbar_; }

#define TARNEL_DECLARE_INT(N, D)                                                                     \
    int32_t N() const { return GetInteger(#N); }                                                     \
    void Set##N(int32_t v) { SetInteger(#N, v); }
#define TARNEL_DECLARE_BOOL(N, D)                                                                    \
    bool N() const { return GetBoolean(#N); }                                                        \
    void Set##N(bool v) { SetBoolean(#N, v); }
#define TARNEL_DECLARE_STR(N, D)                                                                     \
    std::string N() const { return GetString(#N); }                                                  \
    void Set##N(std::string_view v) { SetString(#N, v); }
    TARNEL_SCALAR_OPTIONS(TARNEL_DECLARE_INT, TARNEL_DECLARE_BOOL, TARNEL_DECLARE_STR, TARNEL_DECLARE_INT)
#define TARNEL_DECLARE_FONT(P, C, B, U)                                                              \
    TARNEL_DECLARE_STR(P##FontName, "") TARNEL_DECLARE_INT(P##FontSize, 0)                           \
    TARNEL_DECLARE_INT(P##FontColour, 0) TARNEL_DECLARE_BOOL(P##FontBold, false)                     \
    TARNEL_DECLARE_BOOL(P##FontItalic, false) TARNEL_DECLARE_BOOL(P##FontUnderline, false)           \
    TARNEL_DECLARE_BOOL(P##FontStrikeout, false)
    TARNEL_FONTS(TARNEL_DECLARE_FONT)
#undef TARNEL_DECLARE_FONT
#undef TARNEL_DECLARE_INT
#undef TARNEL_DECLARE_BOOL
#undef TARNEL_DECLARE_STR

private:
    // Re-reads the file when it changed since the last read (caller holds Lock_).
    void Refresh() const;
    void WriteValue(std::string_view section, std::string_view key, std::string_view value);
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
    const TOptionDef& Option(std::string_view name, TOptionType expected) const;

    std::string FileName_;
    mutable std::mutex Lock_;
    mutable TIniDocument Doc_;
    mutable bool Known_ = false;
    mutable dev_t Dev_ = 0;
    mutable ino_t Ino_ = 0;
    mutable off_t Size_ = -1;
    mutable int64_t MtimeNs_ = -1;
    mutable int64_t CtimeNs_ = -1;
    mutable int64_t ReadAtNs_ = 0;
    // Values of the "Settings" section by upper-cased key, built from Doc_ on demand.
    mutable std::unordered_map<std::string, std::string> Values_;
    mutable bool ValuesValid_ = false;

    TSettingsList CustomHeaders_, MainToolbar_, ViewToolbar_, EditToolbar_;
};

// The program's one settings object for the home folder (created on first use, which creates
// the home folder).
TSettings& Settings();
// Drops the program's settings object; the next Settings() creates it again (tests).
void ResetSettings();

} // namespace tarnel
