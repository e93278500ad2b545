/*
 * Makes and keeps the user's Cancel-Lock secret, and combines it with a Message-ID into lock and
 * key strings through libcanlock's SHA-256 calls. Callers read the secret first and pass it to
 * both calls.
 */
#include "content/CancelLock.h"

#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Folders.h"

// The library's header declares C functions without saying so.
extern "C" {
#include <libcanlock-3/canlock.h>
}

#include <cstdlib>
#include <mutex>
#include <random>

namespace tarnel {

namespace {

constexpr size_t kSecretBytes = 32;

// Copies a string the library allocated, then frees it; a null result gives an empty string.
std::string Take(char* text) {
    if (!text) return {};
    std::string s(text);
    std::free(text);
    return s;
}

} // namespace

std::string CancelLockSecret() {
    static std::mutex lock;
    // The lock stops two threads from making different secrets at the same time.
    std::lock_guard guard(lock);
    const std::string path = CreateHomeDir() + "cancellock.key";
    try {
        std::string secret = ReadFileText(path);
        // A file of any other length is replaced by a new secret.
        if (secret.size() == kSecretBytes) return secret;
    } catch (const EInOutError&) {
        // Not made yet.
    }
    std::random_device random;
    std::string secret(kSecretBytes, '\0');
    for (char& c : secret)
        c = static_cast<char>(random());
    WriteFileAtomic(path, secret);
    return secret;
}

std::string CancelLock(std::string_view secret, std::string_view messageID) {
    return Take(cl_get_lock(CL_SHA256, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                            reinterpret_cast<const unsigned char*>(messageID.data()), messageID.size()));
}

std::string CancelKey(std::string_view secret, std::string_view messageID) {
    return Take(cl_get_key(CL_SHA256, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                           reinterpret_cast<const unsigned char*>(messageID.data()), messageID.size()));
}

} // namespace tarnel
