#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The small per-user registry: registry.ini in the home folder, one section per key path
// (for example "\Software\Quarlstad\Tarnel2\Dock"), each value stored with its type as
// "s:" text, "i:" integer, "b:" Boolean (0/1) or "x:" hexadecimal bytes. Key paths compare
// without regard to case. Every call reads the file and every change writes it at once.
class TRegistry {
public:
    // homeDir ends in "/".
    explicit TRegistry(const std::string& homeDir);

    bool KeyExists(std::string_view key) const;
    void CreateKey(std::string_view key);
    // Deletes the key, its values and every key below it.
    void DeleteKey(std::string_view key);

    bool ValueExists(std::string_view key, std::string_view name) const;
    void DeleteValue(std::string_view key, std::string_view name);

    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
    std::optional<int32_t> ReadInteger(std::string_view key, std::string_view name) const;
    std::optional<bool> ReadBool(std::string_view key, std::string_view name) const;
    std::optional<std::string> ReadBinary(std::string_view key, std::string_view name) const;

    // Writing a value creates its key.
    void WriteString(std::string_view key, std::string_view name, std::string_view value);
    void WriteInteger(std::string_view key, std::string_view name, int32_t value);
    void WriteBool(std::string_view key, std::string_view name, bool value);
    void WriteBinary(std::string_view key, std::string_view name, std::string_view bytes);

    const std::string& FileName() const { return FileName_; }

private:
    std::optional<std::string> Raw(std::string_view key, std::string_view name, char type) const;
    void WriteRaw(std::string_view key, std::string_view name, char type, std::string_view value);

    std::string FileName_;
};

} // namespace tarnel
