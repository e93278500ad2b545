/*
 * Deletes the listed work files when the list is destroyed.
 */
#include "content/EncodedFile.h"

#include <unistd.h>

namespace tarnel {

TEncodedFile::~TEncodedFile() {
    for (const std::string& f : Files_)
        ::unlink(f.c_str());
}

} // namespace tarnel
