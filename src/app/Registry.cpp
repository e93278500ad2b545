/*
 * Keeps registry-style keys and values in registry.ini: each key path is an ini section, and each
 * value's text starts with a type letter and a colon (s, i, b, x). Every call reloads the whole
 * file under one process-wide lock, and every change rewrites it through WriteFileAtomic, so
 * nothing is kept between calls.
 */
#include "app/Registry.h"

#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/IniFile.h"
#include "app/TextUtils.h"

#include <filesystem>
#include <mutex>

namespace tarnel {

namespace {

std::mutex g_registryLock;

// A missing file reads as an empty document, so reads find nothing and the first write creates the
// file.
TIniDocument Load(const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return {};
    return TIniDocument(ReadFileText(file));
}

// A write failure is raised again with the file name in its message.
void Store(const std::string& file, const TIniDocument& doc) {
    try {
        WriteFileAtomic(file, doc.Text());
    } catch (const EInOutError&) {
        throw EInOutError("Unable to write to " + file);
    }
}

// Key paths are kept with one leading backslash and none at the end.
std::string NormalKey(std::string_view key) {
    std::string k = Trim(key);
    while (!k.empty() && k.back() == '\\') k.pop_back();
    if (k.empty() || k[0] != '\\') k.insert(k.begin(), '\\');
    return k;
}

const char kHex[] = "0123456789ABCDEF";

} // namespace

TRegistry::TRegistry(const std::string& homeDir) : FileName_(WithTrailingSlash(homeDir) + "registry.ini") {}

bool TRegistry::KeyExists(std::string_view key) const {
    std::lock_guard lock(g_registryLock);
    return Load(FileName_).SectionExists(NormalKey(key));
}

void TRegistry::CreateKey(std::string_view key) {
    std::lock_guard lock(g_registryLock);
    TIniDocument doc = Load(FileName_);
    std::string k = NormalKey(key);
    if (doc.SectionExists(k)) return;
    // A section with no values: write a marker line the reader ignores.
    std::string text = doc.Text();
    // Adds CR LF first when the text lacks a final line break, so the header starts on its own
    // line.
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += "[" + k + "]\r\n";
    Store(FileName_, TIniDocument(text));
}

void TRegistry::DeleteKey(std::string_view key) {
    std::lock_guard lock(g_registryLock);
    TIniDocument doc = Load(FileName_);
    std::string k = NormalKey(key);
    // Deletes the key and every section beneath it: deleting \A drops \A\B but not \AB, because
    // the prefix includes the trailing backslash.
    for (auto& s : doc.Sections())
        if (SameText(s, k) || StartsText(k + "\\", s)) doc.EraseSection(s);
    Store(FileName_, doc);
}

bool TRegistry::ValueExists(std::string_view key, std::string_view name) const {
    std::lock_guard lock(g_registryLock);
    return Load(FileName_).Read(NormalKey(key), name).has_value();
}

void TRegistry::DeleteValue(std::string_view key, std::string_view name) {
    std::lock_guard lock(g_registryLock);
    TIniDocument doc = Load(FileName_);
    doc.DeleteKey(NormalKey(key), name);
    Store(FileName_, doc);
}

std::optional<std::string> TRegistry::Raw(std::string_view key, std::string_view name, char type) const {
    std::lock_guard lock(g_registryLock);
    auto v = Load(FileName_).Read(NormalKey(key), name);
    // A value of another type, or one without the prefix, reads as absent: "i:5" read with type
    // 's' gives nothing.
    if (!v || v->size() < 2 || (*v)[1] != ':' || (*v)[0] != type) return std::nullopt;
    return v->substr(2);
}

void TRegistry::WriteRaw(std::string_view key, std::string_view name, char type, std::string_view value) {
    std::lock_guard lock(g_registryLock);
    TIniDocument doc = Load(FileName_);
    doc.Write(NormalKey(key), name, std::string(1, type) + ":" + std::string(value));
    Store(FileName_, doc);
}

std::optional<std::string> TRegistry::ReadString(std::string_view key, std::string_view name) const {
    return Raw(key, name, 's');
}

std::optional<int32_t> TRegistry::ReadInteger(std::string_view key, std::string_view name) const {
    auto v = Raw(key, name, 'i');
    return v ? ParseInt(*v) : std::nullopt;
}

std::optional<bool> TRegistry::ReadBool(std::string_view key, std::string_view name) const {
    auto v = Raw(key, name, 'b');
    if (!v) return std::nullopt;
    auto n = ParseInt(*v);
    // Any non-zero integer reads as true; text that ParseInt rejects reads as absent.
    return n ? std::optional<bool>(*n != 0) : std::nullopt;
}

std::optional<std::string> TRegistry::ReadBinary(std::string_view key, std::string_view name) const {
    auto v = Raw(key, name, 'x');
    // Each two characters make one byte; an odd length or a pair that ParseInt rejects makes the
    // whole value absent.
    if (!v || v->size() % 2) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < v->size(); i += 2) {
        auto n = ParseInt("$" + v->substr(i, 2));
        if (!n) return std::nullopt;
        bytes.push_back(static_cast<char>(*n));
    }
    return bytes;
}

void TRegistry::WriteString(std::string_view key, std::string_view name, std::string_view value) {
    std::string line(value);
    // Line breaks become spaces so the value stays on one ini line: "a\r\nb" is stored as "s:a
    // b".
    for (auto& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    WriteRaw(key, name, 's', line);
}

void TRegistry::WriteInteger(std::string_view key, std::string_view name, int32_t value) {
    WriteRaw(key, name, 'i', std::to_string(value));
}

void TRegistry::WriteBool(std::string_view key, std::string_view name, bool value) {
    WriteRaw(key, name, 'b', value ? "1" : "0");
}

void TRegistry::WriteBinary(std::string_view key, std::string_view name, std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // Two upper-case hex digits per byte, high nibble first: byte 0x3C is written as "3C".
        hex.push_back(kHex[c >> 4]);
        hex.push_back(kHex[c & 15]);
    }
    WriteRaw(key, name, 'x', hex);
}

} // namespace tarnel
