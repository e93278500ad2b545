/*
 * Builds libcurl easy handles that any thread can use: the global init runs once under call_once,
 * and each handle gets no signals, full peer and host-name checks, and SSL_CERT_FILE as its CA
 * file when that variable is set and not empty.
 */
#include "nntp/CurlHandle.h"

#include <cstdlib>
#include <mutex>

namespace tarnel {

CURL* NewCurlHandle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return nullptr;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    return curl;
}

} // namespace tarnel
