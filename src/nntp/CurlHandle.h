#pragma once

#include <curl/curl.h>

namespace tarnel {

// A new libcurl handle (the library set up once per process) that checks certificates as every
// connection of the program does: the peer and its name, against the system's certificates or the
// file SSL_CERT_FILE names; no signals, so it is safe on any thread. Null when curl has no memory.
// The caller owns it (curl_easy_cleanup).
CURL* NewCurlHandle();

} // namespace tarnel
