/*
 * Checks at start-up whether the desktop's handler for news links is this program, and offers to
 * register it if not. CheckDefaultNewsreader reads the CheckDefault option and a one-shot registry
 * flag, then asks xdg-mime through the XdgMime helper. A missing tool, a failed query or a
 * matching desktop entry ends the check without a word. On the user's Yes, the program is made the
 * default for the news, nntp and snews schemes; each failure is logged and does not stop the rest.
 */
#include "ui/DefaultNewsreader.h"

#include "app/Folders.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/Settings.h"

#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

namespace tarnel::ui {

namespace {

constexpr const char* kKey = "\\Software\\Quarlstad\\Tarnel2";

// Runs xdg-mime with the arguments; its standard output, or nothing when it failed.
std::optional<QString> XdgMime(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A run that takes more than five seconds, crashes or exits non-zero counts as failed; the
    // process is killed before nothing is returned.
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

void CheckDefaultNewsreader(QWidget* parent) {
    if (!Settings().CheckDefault()) return;
    TRegistry registry(CreateHomeDir());
    // The flag is used up here: deleting it means only this start-up skips the check, and the next
    // one checks again.
    if (registry.ReadBool(kKey, "IgnoreDefaultCheck").value_or(false)) {
        registry.DeleteValue(kKey, "IgnoreDefaultCheck");
        return;
    }
    const QString program = QStandardPaths::findExecutable("xdg-mime");
    if (program.isEmpty()) return;
    const std::optional<QString> current = XdgMime(program, {"query", "default", "x-scheme-handler/news"});
    if (!current) return;
    if (*current == kDesktopEntry) return;
    WriteLog("The default newsreader is " + current->toStdString());
    if (QMessageBox::question(parent, "Tarnel 2", QString::fromStdString(MainString("SetDefaultMessage")),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    for (const char* scheme : {"x-scheme-handler/news", "x-scheme-handler/nntp", "x-scheme-handler/snews"})
        if (!XdgMime(program, {"default", kDesktopEntry, scheme}))
            WriteLog(std::string("xdg-mime could not make the program the default for ") + scheme);
}

} // namespace tarnel::ui
