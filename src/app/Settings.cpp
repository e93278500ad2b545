/*
 * Stores the program's options in settings.ini. A table of option definitions, built once from the
 * option macro lists, gives each option its name, type and default, and typed getters and setters
 * read and write options by name in the "Settings" section. Every access takes Lock_ and calls
 * Refresh, which parses the file again only when stat shows it changed. Every write edits a copy
 * of the parsed document, writes it atomically and only then adopts the copy. The SMTP password
 * goes to the keyring when one is available, the lists read and replace whole sections, and
 * Settings() hands out one shared instance.
 */
#include "app/Settings.h"

#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Keyring.h"
#include "app/TextUtils.h"

#include <cerrno>
#include <memory>
#include <unordered_map>
#include <sys/stat.h>
#include <ctime>

namespace tarnel {

namespace {

constexpr std::string_view kSection = "Settings";

// Turns toolbar tags into list items, keeping -1 as the text "-1"; for example {13, -1} gives
// "13", "-1".
std::vector<std::string> Items(std::initializer_list<int> tags) {
    std::vector<std::string> r;
    for (int t : tags) r.push_back(std::to_string(t));
    return r;
}

// #N makes each option's name the identifier's own text, so accessor names and file keys match.
// Each font prefix P adds seven options, from PFontName (default "Tahoma") to PFontStrikeout.
std::vector<TOptionDef> BuildOptions() {
    std::vector<TOptionDef> o;
#define TARNEL_DEF_INT(N, D) o.push_back({#N, TOptionType::Integer, D, ""});
#define TARNEL_DEF_BOOL(N, D) o.push_back({#N, TOptionType::Boolean, (D) ? 1 : 0, ""});
#define TARNEL_DEF_STR(N, D) o.push_back({#N, TOptionType::String, 0, D});
#define TARNEL_DEF_COLOUR(N, D) o.push_back({#N, TOptionType::Colour, D, ""});
    TARNEL_SCALAR_OPTIONS(TARNEL_DEF_INT, TARNEL_DEF_BOOL, TARNEL_DEF_STR, TARNEL_DEF_COLOUR)
#define TARNEL_DEF_FONT(P, C, B, U)                                                                  \
    TARNEL_DEF_STR(P##FontName, "Tahoma") TARNEL_DEF_INT(P##FontSize, 8)                             \
    TARNEL_DEF_COLOUR(P##FontColour, C) TARNEL_DEF_BOOL(P##FontBold, B)                              \
    TARNEL_DEF_BOOL(P##FontItalic, false) TARNEL_DEF_BOOL(P##FontUnderline, U)                       \
    TARNEL_DEF_BOOL(P##FontStrikeout, false)
    TARNEL_FONTS(TARNEL_DEF_FONT)
#undef TARNEL_DEF_FONT
#undef TARNEL_DEF_INT
#undef TARNEL_DEF_BOOL
#undef TARNEL_DEF_STR
#undef TARNEL_DEF_COLOUR
    return o;
}

// Folds seconds and nanoseconds into one count, so two time stamps compare with a single ==.
int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

} // namespace

// ---- TSettingsList ----

TSettingsList::TSettingsList(TSettings& owner, std::string section, std::vector<std::string> defaults)
    : Owner_(owner), Section_(std::move(section)), Defaults_(std::move(defaults)) {}

// Takes the section's values in file order and ignores Defaults_; only Reset uses the built-in
// items.
void TSettingsList::Load() { Items_ = Owner_.ReadSectionValues(Section_); }

// The items are written under the keys 0, 1, 2 … in list order.
void TSettingsList::Save() { Owner_.ReplaceSection(Section_, Items_); }

// ---- TSettings ----

TSettings::TSettings(const std::string& homeDir)
    : FileName_(WithTrailingSlash(homeDir) + "settings.ini"), CustomHeaders_(*this, "CustomHeaders", {}),
      MainToolbar_(*this, "MainToolbar", Items({13, 14, 22, -1, 9, 8, 6, -1, 4, 5, 3, -1, 25})),
      ViewToolbar_(*this, "ViewToolbar", Items({13, -1, 1, 2, -1, 11, 12, 8, 9, 10, -1, 7})),
      EditToolbar_(*this, "EditToolbar", Items({1, 2, 5, -1, 7, 6, 8, -1, 11, 10, 3})) {
    // Only the custom headers are loaded here; the toolbar lists stay empty until their own Load.
    // This call works because Lock_ and Doc_ are declared before the lists and so are built first.
    CustomHeaders_.Load();
}

const std::vector<TOptionDef>& TSettings::Options() {
    // A function-local static is built once, even when several threads call this first.
    static const std::vector<TOptionDef> options = BuildOptions();
    return options;
}

const TOptionDef* TSettings::FindOption(std::string_view name) {
    static const std::unordered_map<std::string, const TOptionDef*> byName = [] {
        std::unordered_map<std::string, const TOptionDef*> m;
        // Pointers into the static vector stay valid because it never changes; for a duplicate
        // upper-cased name, emplace keeps the first.
        for (auto& o : Options()) m.emplace(UpperCase(o.Name), &o);
        return m;
    }();
    auto it = byName.find(UpperCase(name));
    return it == byName.end() ? nullptr : it->second;
}

// The test ignores case, so both "SMTPPassword" and "SMTPpassword" count; non-string options never
// do.
bool TSettings::IsSecret(const TOptionDef& option) {
    constexpr std::string_view suffix = "Password";
    return option.Type == TOptionType::String && option.Name.size() >= suffix.size() &&
           SameText(std::string_view(option.Name).substr(option.Name.size() - suffix.size()), suffix);
}

// Integer, Boolean and Colour pass for each other, because the Colour accessors are declared
// through the integer macros. Only a string/non-string mismatch throws, so GetString on an Integer
// option fails.
const TOptionDef& TSettings::Option(std::string_view name, TOptionType expected) const {
    const TOptionDef* o = FindOption(name);
    if (!o) throw EAssertionFailed("Unknown option " + std::string(name));
    bool integerLike = expected != TOptionType::String && o->Type != TOptionType::String;
    if (o->Type != expected && !integerLike)
        throw EAssertionFailed("Option " + std::string(name) + " has another type");
    return *o;
}

void TSettings::Refresh() const {
    struct stat st {};
    if (::stat(FileName_.c_str(), &st) != 0) {
        // No file (yet): every value is its default.
        Doc_ = TIniDocument();
        ValuesValid_ = false;
        Known_ = true;
        Dev_ = 0;
        Ino_ = 0;
        Size_ = -1;
        MtimeNs_ = CtimeNs_ = -1;
        return;
    }
    // The text read last time is current when the file is the same one, unchanged, and was already
    // older than the file system's time-stamp granularity when it was read (a change within the
    // same clock tick would otherwise leave the time stamps as they were).
    if (Known_ && st.st_dev == Dev_ && st.st_ino == Ino_ && st.st_size == Size_ && Ns(st.st_mtim) == MtimeNs_ &&
        Ns(st.st_ctim) == CtimeNs_ && ReadAtNs_ - CtimeNs_ > 100'000'000)
        return;
    // The time is taken before the read. A file changed less than 0.1 s before it is therefore
    // never trusted from cache.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    try {
        Doc_.Parse(ReadFileText(FileName_));
        ValuesValid_ = false;
    } catch (const EInOutError&) {
        // Unreadable: defaults, and look again next time.
        Doc_ = TIniDocument();
        ValuesValid_ = false;
        // Known_ false makes the next call try to read the file again.
        Known_ = false;
        return;
    }
    Known_ = true;
    ReadAtNs_ = Ns(now);
    Dev_ = st.st_dev;
    Ino_ = st.st_ino;
    Size_ = st.st_size;
    MtimeNs_ = Ns(st.st_mtim);
    CtimeNs_ = Ns(st.st_ctim);
}

// The "Settings" section is served from an upper-cased map, so keys match without regard to case.
// Other sections go straight to Doc_.
std::optional<std::string> TSettings::ReadValue(std::string_view section, std::string_view key) const {
    std::lock_guard lock(Lock_);
    Refresh();
    if (SameText(section, kSection)) {
        if (!ValuesValid_) {
            Values_.clear();
            auto keys = Doc_.SectionKeys(kSection);
            auto values = Doc_.SectionValues(kSection);
            // The first line of a key wins, as in a lookup of the document.
            for (size_t i = 0; i < keys.size(); ++i) Values_.emplace(UpperCase(keys[i]), values[i]);
            ValuesValid_ = true;
        }
        auto it = Values_.find(UpperCase(key));
        if (it == Values_.end()) return std::nullopt;
        return it->second;
    }
    return Doc_.Read(section, key);
}

void TSettings::WriteValue(std::string_view section, std::string_view key, std::string_view value) {
    std::lock_guard lock(Lock_);
    Refresh();
    // The copy is written first, so a failed write leaves Doc_ as it was last read.
    TIniDocument updated = Doc_;
    updated.Write(section, key, value);
    try {
        WriteFileAtomic(FileName_, updated.Text());
    } catch (const EInOutError&) {
        throw EInOutError("Unable to write to " + FileName_);
    }
    Known_ = false; // take the new file's identity at the next read
    Doc_ = std::move(updated);
    ValuesValid_ = false;
}

int32_t TSettings::GetInteger(std::string_view name) const {
    const TOptionDef& o = Option(name, TOptionType::Integer);
    auto v = ReadValue(kSection, o.Name);
    // Text that does not parse, such as "abc", gives IntDefault.
    return v ? StrToIntDef(*v, o.IntDefault) : o.IntDefault;
}

bool TSettings::GetBoolean(std::string_view name) const {
    const TOptionDef& o = Option(name, TOptionType::Boolean);
    auto v = ReadValue(kSection, o.Name);
    // Any non-zero number, such as "2", reads as true.
    return (v ? StrToIntDef(*v, o.IntDefault) : o.IntDefault) != 0;
}

namespace {
// The one option kept in the keyring when there is one (app/Keyring.h), under the SMTP server
// and user name; in the file only where there is none.
constexpr std::string_view kKeyringOption = "SMTPPassword";

// The key depends on the SMTP and SMTPUsername options, so changing either changes where the
// password is found.
TSecretKey SMTPPasswordKey(const TSettings& settings) {
    return {"smtp", settings.GetString("SMTP"), settings.GetString("SMTPUsername")};
}
} // namespace

std::string TSettings::GetString(std::string_view name) const {
    const TOptionDef& o = Option(name, TOptionType::String);
    auto v = ReadValue(kSection, o.Name);
    std::string value = v ? *v : o.StrDefault;
    if (o.Name != kKeyringOption) return value;
    if (!TKeyring::Available()) {
        // The password stays in the file, and TKeyring::KeptInStore is called whenever that file
        // value is not empty.
        if (!value.empty()) TKeyring::KeptInStore();
        return value;
    }
    if (!value.empty()) {
        // Kept in the file before a keyring was there: it moves into the keyring and leaves the
        // file (or stays, when the keyring refuses it).
        if (TKeyring::Store(SMTPPasswordKey(*this), value))
            const_cast<TSettings*>(this)->WriteValue(kSection, o.Name, "");
        return value;
    }
    // With an empty file value, the password comes from the keyring, or "" when the keyring has
    // none.
    return TKeyring::Lookup(SMTPPasswordKey(*this)).value_or("");
}

void TSettings::SetInteger(std::string_view name, int32_t value) {
    const TOptionDef& o = Option(name, TOptionType::Integer);
    WriteValue(kSection, o.Name, std::to_string(value));
}

void TSettings::SetBoolean(std::string_view name, bool value) {
    const TOptionDef& o = Option(name, TOptionType::Boolean);
    WriteValue(kSection, o.Name, value ? "1" : "0");
}

void TSettings::SetString(std::string_view name, std::string_view value) {
    const TOptionDef& o = Option(name, TOptionType::String);
    // One line per value: line breaks cannot be stored.
    std::string line(value);
    // "a\r\nb" becomes "a  b", one blank per break character.
    for (auto& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    if (o.Name == kKeyringOption) {
        // inKeyring is true only when a keyring exists and its Clear or Store succeeds. In that
        // case the file receives an empty value.
        const bool inKeyring =
            TKeyring::Available() && (line.empty() ? TKeyring::Clear(SMTPPasswordKey(*this))
                                                   : TKeyring::Store(SMTPPasswordKey(*this), line));
        if (!inKeyring && !line.empty()) TKeyring::KeptInStore();
        WriteValue(kSection, o.Name, inKeyring ? std::string() : line);
        return;
    }
    // This only applies while the file holds no password, because a password in the file moves on
    // the next GetString.
    if ((o.Name == "SMTP" || o.Name == "SMTPUsername") && TKeyring::Available() &&
        ReadValue(kSection, kKeyringOption).value_or("").empty()) {
        // The keyring's password follows the server and user name it is kept under.
        const TSecretKey before = SMTPPasswordKey(*this);
        // The password is looked up under the old server and user before the new value changes the
        // key.
        std::optional<std::string> kept = TKeyring::Lookup(before);
        WriteValue(kSection, o.Name, line);
        const TSecretKey after = SMTPPasswordKey(*this);
        if (after.Host == before.Host && after.User == before.User) return;
        // The old entry is cleared only after the password is stored under the new key. If that
        // store fails, the password stays under the old key.
        if (kept && TKeyring::Store(SMTPPasswordKey(*this), *kept)) TKeyring::Clear(before);
        return;
    }
    WriteValue(kSection, o.Name, line);
}

std::vector<std::string> TSettings::ReadSectionValues(std::string_view section) const {
    std::lock_guard lock(Lock_);
    Refresh();
    return Doc_.SectionValues(section);
}

// The section is erased and rebuilt, so {"a","b"} becomes 0=a and 1=b however the keys were named
// before.
void TSettings::ReplaceSection(std::string_view section, const std::vector<std::string>& values) {
    std::lock_guard lock(Lock_);
    Refresh();
    TIniDocument updated = Doc_;
    updated.EraseSection(section);
    for (size_t i = 0; i < values.size(); ++i) updated.Write(section, std::to_string(i), values[i]);
    try {
        WriteFileAtomic(FileName_, updated.Text());
    } catch (const EInOutError&) {
        throw EInOutError("Unable to write to " + FileName_);
    }
    Known_ = false;
    Doc_ = std::move(updated);
    ValuesValid_ = false;
}

namespace {
std::mutex g_settingsLock;
std::unique_ptr<TSettings> g_settings;
} // namespace

TSettings& Settings() {
    std::lock_guard lock(g_settingsLock);
    // Created lazily under the global lock, so CreateHomeDir runs only on the first call.
    if (!g_settings) g_settings = std::make_unique<TSettings>(CreateHomeDir());
    return *g_settings;
}

void ResetSettings() {
    std::lock_guard lock(g_settingsLock);
    // After this, a reference returned earlier by Settings() refers to the destroyed object.
    g_settings.reset();
}

} // namespace tarnel
