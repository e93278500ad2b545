/*
 * Builds the two texts an exception is shown by. One is the log's "class : message" line. The
 * other is the reason a person reads, found by trying the program's own Exception first, then the
 * standard memory, file system and system errors.
 */
#include "app/Exceptions.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace tarnel {

std::string DescribeException(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e))
        return std::string(own->ClassName()) + " : " + own->what();
    return std::string("Exception : ") + e.what();
}

std::string UserReason(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e)) return own->UserReason();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "there is not enough memory";
    // Checked before system_error, which filesystem_error derives from, so the path is kept in the
    // reason.
    if (auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        std::string reason = fs->code().message();
        if (!fs->path1().empty()) reason += " (" + fs->path1().string() + ")";
        return reason;
    }
    if (auto* sys = dynamic_cast<const std::system_error*>(&e)) return sys->code().message();
    return e.what();
}

} // namespace tarnel
