/*
 * Keeps one parsed lang.ini document from the program folder, shared by all callers under a lock
 * until FreeLangFile drops it; LangString reads a value from it or falls back to the caller's
 * default.
 */
#include "app/LangFile.h"

#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/IniFile.h"

#include <memory>
#include <mutex>

namespace tarnel {

namespace {
std::mutex g_langLock;
std::shared_ptr<TIniDocument> g_lang;

std::shared_ptr<TIniDocument> Open() {
    std::lock_guard lock(g_langLock);
    if (!g_lang) {
        auto doc = std::make_shared<TIniDocument>();
        try {
            doc->Parse(ReadFileText(ProgramDir() + "lang.ini"));
        } catch (const std::exception&) {
            // Missing or unreadable: every text keeps its default.
        }
        // Kept even when reading failed, so a missing file is tried only once per load.
        g_lang = doc;
    }
    return g_lang;
}
} // namespace

const TIniDocument& LangFile() { return *Open(); }

std::string LangString(std::string_view section, std::string_view key, std::string_view defaultText) {
    // Holding the shared pointer keeps the document alive if FreeLangFile runs during the read.
    auto doc = Open();
    if (auto v = doc->Read(section, key)) return *v;
    return std::string(defaultText);
}

void FreeLangFile() {
    std::lock_guard lock(g_langLock);
    g_lang.reset();
}

} // namespace tarnel
