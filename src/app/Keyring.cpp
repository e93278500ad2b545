/*
 * Keeps passwords in the desktop keyring through libsecret, keyed by kind, host and user under one
 * schema. Every libsecret call runs through WithTimeout on a detached thread, so a stalled keyring
 * cannot hang the caller. Available probes once for a session bus and the default collection and
 * caches the answer under g_lock until Reset. Lookup, Store and Clear refuse when no keyring is
 * available. KeptInStore logs and reports its notice once per Reset.
 */
#include "app/Keyring.h"

#include "app/Log.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace tarnel {

namespace {

// The schema is static, so the pointer handed to libsecret stays valid for every call; its
// attribute list ends with a null name.
const SecretSchema* Schema() {
    static const SecretSchema schema = {"org.tarnel.Password",
                                        SECRET_SCHEMA_NONE,
                                        {{"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Time allowed for finding the keyring, and for each later call.
constexpr auto kProbeTime = std::chrono::seconds(3);
constexpr auto kCallTime = std::chrono::seconds(10);

// Runs a libsecret call on a thread of its own and waits for it up to the time allowed; past
// that the call is cancelled and left to end by itself. The call gets the cancellable and
// returns its result; nothing when it timed out.
template <typename T>
std::optional<T> WithTimeout(std::chrono::seconds allowed, std::function<T(GCancellable*)> call) {
    // Shared with the worker through shared_ptr, so the mutex, result and cancellable outlive a
    // timed-out wait until the worker also ends.
    struct TState {
        std::mutex Lock;
        std::condition_variable Done;
        std::optional<T> Result;
        GCancellable* Cancel = g_cancellable_new();
        ~TState() { g_object_unref(Cancel); }
    };
    auto state = std::make_shared<TState>();
    std::thread([state, call = std::move(call)] {
        // The call runs without the lock; only storing the result and waking the waiter hold it.
        T result = call(state->Cancel);
        std::lock_guard lock(state->Lock);
        state->Result = std::move(result);
        state->Done.notify_all();
    }).detach();
    std::unique_lock lock(state->Lock);
    // The predicate covers spurious wakeups and a result that arrived before the wait began.
    if (!state->Done.wait_for(lock, allowed, [&] { return state->Result.has_value(); })) {
        // Cancelling asks libsecret to stop; the thread still finishes and writes into state,
        // which is why state is shared.
        g_cancellable_cancel(state->Cancel);
        return std::nullopt;
    }
    return state->Result;
}

// Whether a session bus can be reached without starting one.
bool SessionBusThere() {
    // A bus address in the environment is taken as reachable without checking it.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    // Otherwise $XDG_RUNTIME_DIR/bus must exist and be a socket; no bus is started.
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool Probe() {
    const char* choice = std::getenv("TARNEL_KEYRING");
    // TARNEL_KEYRING=none turns the keyring off; any other value lets the probe go on.
    if (choice && std::string(choice) == "none") return false;
    if (!SessionBusThere()) return false;
    std::optional<bool> found = WithTimeout<bool>(kProbeTime, [](GCancellable* cancel) {
        GError* error = nullptr;
        // Connects to the service, then asks for the default collection; if either is missing,
        // there is no keyring.
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancel, &error);
        if (!service) {
            if (error) g_error_free(error);
            return false;
        }
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel, &error);
        g_object_unref(service);
        if (error) g_error_free(error);
        if (!collection) return false;
        g_object_unref(collection);
        return true;
    });
    // A probe that timed out counts as no keyring.
    return found.value_or(false);
}

// g_lock guards the cached availability, whether the notice was given, and the notice handler.
std::mutex g_lock;
std::optional<bool> g_available;
bool g_noticeGiven = false;
std::function<void(const std::string&)> g_noticeHandler;

std::string Label(const TSecretKey& key) {
    // Kind "news", Host "h" and User "u" give "Tarnel news password for u@h"; an empty user drops
    // the "@".
    return "Tarnel " + key.Kind + " password for " + (key.User.empty() ? "" : key.User + "@") + key.Host;
}

} // namespace

bool TKeyring::Available() {
    std::lock_guard lock(g_lock);
    // Probed while holding g_lock, so concurrent first callers wait for one probe of up to
    // kProbeTime instead of each probing.
    if (!g_available) g_available = Probe();
    return *g_available;
}

std::optional<std::string> TKeyring::Lookup(const TSecretKey& key) {
    if (!Available()) return std::nullopt;
    // The outer optional is the timeout and the inner one whether a password was found; either
    // empty gives nullopt.
    std::optional<std::optional<std::string>> found =
        WithTimeout<std::optional<std::string>>(kCallTime, [key](GCancellable* cancel) {
            GError* error = nullptr;
            gchar* password =
                secret_password_lookup_sync(Schema(), cancel, &error, "kind", key.Kind.c_str(), "host",
                                            key.Host.c_str(), "user", key.User.c_str(), nullptr);
            std::optional<std::string> result;
            // Errors go only to the debug output; the caller just sees no password.
            if (error) {
                DebugOutput(std::string("keyring: ") + error->message);
                g_error_free(error);
            }
            if (password) {
                result = std::string(password);
                secret_password_free(password);
            }
            return result;
        });
    if (!found) return std::nullopt;
    return *found;
}

bool TKeyring::Store(const TSecretKey& key, const std::string& password) {
    if (!Available()) return false;
    // A timeout or a false result from libsecret gives false.
    return WithTimeout<bool>(kCallTime,
                             [key, password](GCancellable* cancel) {
                                 GError* error = nullptr;
                                 const gboolean ok = secret_password_store_sync(
                                     Schema(), SECRET_COLLECTION_DEFAULT, Label(key).c_str(),
                                     password.c_str(), cancel, &error, "kind", key.Kind.c_str(), "host",
                                     key.Host.c_str(), "user", key.User.c_str(), nullptr);
                                 if (error) {
                                     DebugOutput(std::string("keyring: ") + error->message);
                                     g_error_free(error);
                                 }
                                 return ok != FALSE;
                             })
        .value_or(false);
}

bool TKeyring::Clear(const TSecretKey& key) {
    if (!Available()) return false;
    return WithTimeout<bool>(kCallTime,
                             [key](GCancellable* cancel) {
                                 GError* error = nullptr;
                                 // Success here means libsecret set no error.
                                 secret_password_clear_sync(Schema(), cancel, &error, "kind",
                                                            key.Kind.c_str(), "host", key.Host.c_str(),
                                                            "user", key.User.c_str(), nullptr);
                                 if (error) {
                                     DebugOutput(std::string("keyring: ") + error->message);
                                     g_error_free(error);
                                     return false;
                                 }
                                 return true;
                             })
        .value_or(false);
}

const char* TKeyring::NoticeText() {
    return "No keyring was found: passwords are kept in the store (readable by this user only)";
}

void TKeyring::KeptInStore() {
    // The handler is copied under the lock and called after releasing it, so a handler that calls
    // back into TKeyring does not block on g_lock.
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(g_lock);
        // Only the first call after start or after Reset logs and notifies.
        if (g_noticeGiven) return;
        g_noticeGiven = true;
        handler = g_noticeHandler;
    }
    WriteLog(NoticeText());
    if (handler) handler(NoticeText());
}

void TKeyring::SetNoticeHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(g_lock);
    g_noticeHandler = std::move(handler);
}

// The libsecret version compiled against, taken from its header macros.
std::string TKeyring::LibraryVersion() {
    return std::to_string(SECRET_MAJOR_VERSION) + "." + std::to_string(SECRET_MINOR_VERSION) + "." +
           std::to_string(SECRET_MICRO_VERSION);
}

void TKeyring::Reset() {
    std::lock_guard lock(g_lock);
    // Clearing the cache makes the next Available call probe again.
    g_available.reset();
    g_noticeGiven = false;
}

} // namespace tarnel
