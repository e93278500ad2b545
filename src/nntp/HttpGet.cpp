/*
 * Downloads one http or https address with libcurl into a sink that the caller supplies: Get
 * points it at a string, GetToFile at a new file. Perform sets every bound from THttpLimits on the
 * handle. It gives both callbacks a TTransfer that lives on its stack for the whole transfer.
 * Write passes bytes to the sink and counts them against MaxBytes; Progress reports progress and
 * watches the stop flag. Either callback can end the transfer by returning a value curl treats as
 * an abort, leaving a flag behind that Perform reads after curl_easy_perform to pick the error
 * text.
 */
#include "nntp/HttpGet.h"

#include "nntp/CurlHandle.h"

#include "app/TextUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnel {

namespace {

// State shared by Write and Progress for one transfer; the pointers refer to Perform's argument
// and members, so it is only used while Perform runs.
struct TTransfer {
    const std::function<void(const char*, size_t)>* Sink;
    const std::function<void(int64_t, int64_t)>* Progress;
    const std::atomic<bool>* Stop;
    int64_t MaxBytes;
    int64_t Received = 0;
    bool TooLarge = false;
    bool Stopped = false;
    std::string SinkError;
};

// Returning anything but size * count makes curl end the transfer with a write error; the flag set
// first tells Perform which of the three reasons it was.
size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    const size_t n = size * count;
    if (t->Stop && t->Stop->load()) {
        t->Stopped = true;
        return 0;
    }
    // Checked before the sink sees the bytes, so no piece that would pass the bound is kept: with
    // MaxBytes 1048576 and 1048000 received, a 1000-byte piece gives 1049000 and is refused whole.
    if (t->Received + static_cast<int64_t>(n) > t->MaxBytes) {
        t->TooLarge = true;
        return 0;
    }
    // An exception must not unwind through curl's C code, so the sink's failure is kept as text
    // and the transfer aborted.
    try {
        (*t->Sink)(data, n);
    } catch (const std::exception& e) {
        t->SinkError = e.what();
        return 0;
    }
    t->Received += static_cast<int64_t>(n);
    return n;
}

// A non-zero return aborts the transfer; curl calls this even while no bytes arrive, which lets a
// stop end a stalled transfer.
int Progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<TTransfer*>(user);
    if (t->Stop && t->Stop->load()) {
        t->Stopped = true;
        return 1;
    }
    if (t->Progress && *t->Progress) (*t->Progress)(now, total);
    return 0;
}

} // namespace

THttpGet::THttpGet(THttpLimits limits, const std::atomic<bool>* stop) : Limits_(limits), Stop_(stop) {}

void THttpGet::Perform(const std::string& url, const std::function<void(const char*, size_t)>& sink) {
    CURL* curl = NewCurlHandle();
    if (!curl) throw EHttpError("The download could not be prepared");
    char error[CURL_ERROR_SIZE] = "";
    TTransfer t{&sink, &OnProgress, Stop_, Limits_.MaxBytes, 0, false, false, {}};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, Limits_.MaxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, Limits_.ConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, Limits_.TotalSeconds);
    // Together with LOW_SPEED_TIME: under 1 byte a second for StallSeconds ends the transfer as a
    // time-out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, Limits_.StallSeconds);
    // Refuses at once an answer whose announced length passes the bound; Write still counts the
    // bytes of answers that announce none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Limits_.MaxBytes));
    // A status of 400 or more becomes CURLE_HTTP_RETURNED_ERROR instead of a body handed to the
    // sink.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tarnel");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // Read before curl_easy_cleanup frees the handle; the status is used only in the HTTP error
    // text.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK) return;
    const std::string where = EscapeControls(url);
    // A stop or an overflow also shows up as a callback or write error from curl, so the flags are
    // checked before the code.
    if (t.Stopped) throw EHttpError("The download of " + where + " was stopped");
    if (t.TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw EHttpError("The answer for " + where + " is larger than " + std::to_string(Limits_.MaxBytes) +
                         " bytes");
    if (!t.SinkError.empty())
        throw EHttpError("The download of " + where + " could not be kept: " + t.SinkError);
    if (rc == CURLE_HTTP_RETURNED_ERROR)
        throw EHttpError("The server answered " + where + " with HTTP status " + std::to_string(status));
    if (rc == CURLE_OPERATION_TIMEDOUT) throw EHttpError("The server did not answer " + where + " in time");
    if (rc == CURLE_TOO_MANY_REDIRECTS)
        throw EHttpError("The server redirected " + where + " more than " +
                         std::to_string(Limits_.MaxRedirects) + " times");
    throw EHttpError("Unable to download " + where + ": " +
                     EscapeControls(*error ? error : curl_easy_strerror(rc)));
}

std::string THttpGet::Get(const std::string& url) {
    std::string body;
    Perform(url, [&](const char* data, size_t n) { body.append(data, n); });
    return body;
}

void THttpGet::GetToFile(const std::string& url, const std::string& path) {
    // O_EXCL makes an existing file an error instead of overwriting it, and O_NOFOLLOW refuses a
    // symbolic link as the last part of the path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw EHttpError("Unable to create " + path + ": " + std::strerror(errno));
    try {
        Perform(url, [fd](const char* data, size_t n) {
            while (n > 0) {
                const ssize_t w = ::write(fd, data, n);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    // Caught by Write, so this reason reaches the caller as the "could not be
                    // kept" text.
                    throw EHttpError(std::strerror(errno));
                }
                data += w;
                n -= static_cast<size_t>(w);
            }
        });
        // fsync before success, so the data has reached the disk when GetToFile returns.
        if (::fsync(fd) != 0) throw EHttpError("Unable to write " + path + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        // Any failure removes the partly written file before the error goes on.
        throw;
    }
    if (::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        throw EHttpError("Unable to write " + path + ": " + why);
    }
}

} // namespace tarnel
