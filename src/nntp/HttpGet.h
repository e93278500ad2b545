#pragma once

#include "app/Exceptions.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tarnel {

// A download that failed: the transport's reason, the HTTP status, a bound passed, or a stop.
TARNEL_EXCEPTION(EHttpError, Exception)

// The bounds of one GET. Every wait and every size has one, so a server that stalls, redirects
// without end or answers without end cannot hold the program.
struct THttpLimits {
    long ConnectSeconds = 60;   // connection (name look-up and TLS included)
    long StallSeconds = 60;     // no byte received for this long ends the transfer
    long TotalSeconds = 3600;   // the whole transfer
    int64_t MaxBytes = 1 << 20; // the largest answer taken
    long MaxRedirects = 5;      // redirects followed (to http or https only)
};

// GETs of http and https addresses with libcurl: certificates and host names verified against the
// system's trust store, the answer bounded in size, time and redirects, an HTTP status of 400 or
// more a failure. A stop flag set from another thread ends a transfer within a fraction of a second.
class THttpGet {
  public:
    explicit THttpGet(THttpLimits limits = {}, const std::atomic<bool>* stop = nullptr);

    // Called as bytes arrive: received so far and the announced total (0 when not known).
    std::function<void(int64_t received, int64_t total)> OnProgress;

    // The answer's body; EHttpError on any failure.
    std::string Get(const std::string& url);
    // The answer's body written to a new file (mode 0600, replacing none); on failure the file is
    // removed and EHttpError raised.
    void GetToFile(const std::string& url, const std::string& path);

  private:
    void Perform(const std::string& url, const std::function<void(const char*, size_t)>& sink);

    THttpLimits Limits_;
    const std::atomic<bool>* Stop_;
};

} // namespace tarnel
