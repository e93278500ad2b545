/*
 * Writes and extracts ZIP archives of bare file names through libzip. WriteZip checks every
 * entry's name and source file, builds the archive in a private temporary folder beside the
 * target, flushes it and renames it into place. ExtractZip opens the archive read-only through
 * TReader and has CheckEntries refuse bad entries before any file is created. It then streams each
 * entry into a new file in the folder, and on any failure unlinks every file it made. Both report
 * progress through TProgressState, and a false answer from the caller's callback makes the run
 * throw EZipError "stopped".
 */
#include "app/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace fs = std::filesystem;

namespace {

// Size of the buffer each zip_fread fills during extraction (256 KiB), so memory use stays the
// same however large an entry is.
constexpr size_t kChunk = 256 * 1024;

// Each control byte (below 0x20, or 0x7f) becomes '?', so a stored name cannot put control bytes
// into a message. For example, "a\nb" is shown as "a?b" with its quotes.
std::string Quoted(const std::string& name) {
    std::string shown;
    for (unsigned char c : name)
        shown += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    return "\"" + shown + "\"";
}

// Why a name is not a bare file name, or empty when it is one.
std::string NameFault(const std::string& name) {
    if (name.empty()) return "has an empty name";
    // Any ".." anywhere in the name is refused, not only a whole component, so "a..b" fails too.
    // This check comes before the absolute check, so "/../x" is reported as "..".
    if (name == "." || name == ".." || name.find("..") != std::string::npos) return "has \"..\" in its name";
    if (name.front() == '/') return "has an absolute name";
    // Both slash and backslash are refused, so no name can reach a subfolder under either
    // separator.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return "has a folder in its name";
    // Longer names are refused here instead of failing later when the file is created.
    if (name.size() > 255) return "has a name longer than 255 bytes";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "has a control character in its name";
    return {};
}

// Text of the error held by a libzip archive or file handle.
std::string ZipReason(zip_error_t* error) {
    return zip_error_strerror(error);
}

// Text for a bare libzip error code, as zip_open and zip_fclose return it. A temporary zip_error_t
// is initialised and finalised around the lookup.
std::string ZipCodeReason(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return reason;
}

// Runs fsync on a file or, with directory set, on a folder, so the data or the new names in it are
// on disk. Any failure throws EZipError.
void FlushFile(const fs::path& path, bool directory) {
    int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throw EZipError("Cannot open " + path.string() + ": " + std::strerror(errno));
    int rc = ::fsync(fd);
    // errno is saved before close, which may change it.
    int err = errno;
    ::close(fd);
    if (rc != 0) throw EZipError("Cannot flush " + path.string() + ": " + std::strerror(err));
}

// The progress of one run: percent passed on when it changes; a false answer stops the work.
struct TProgressState {
    // The caller's callback; it may be null or hold an empty function, and then every report is
    // accepted.
    const TZipProgress* Progress = nullptr;
    // Starts at -1 so the first report, even of 0, reaches the callback.
    int Last = -1;
    // Once set it stays set, and every later Report returns false without calling back.
    bool Stopped = false;

    // Clamps to 0..100 and calls back only when the value changes. For example, 0.4% and 0.9% both
    // become 0, so only the first one calls.
    bool Report(int percent) {
        percent = std::clamp(percent, 0, 100);
        if (Stopped) return false;
        if (!Progress || !*Progress || percent == Last) return true;
        Last = percent;
        if (!(*Progress)(percent)) Stopped = true;
        return !Stopped;
    }
};

// libzip's progress callback during zip_close. done is a fraction from 0 to 1, so 0.456 becomes
// 45. The answer of Report is dropped here; OnWriteCancel acts on a stop through Stopped.
void OnWriteProgress(zip_t*, double done, void* state) {
    static_cast<TProgressState*>(state)->Report(static_cast<int>(done * 100.0));
}

// A non-zero return asks libzip to abandon zip_close; it follows the Stopped flag that Report set.
int OnWriteCancel(zip_t*, void* state) {
    return static_cast<TProgressState*>(state)->Stopped ? 1 : 0;
}

// A read-only archive, closed (discarded) when it goes.
class TReader {
  public:
    // ZIP_CHECKCONS has libzip check the archive's consistency on open. The failure code is turned
    // into one of three messages: cannot open, an entry held twice, or truncated or corrupt.
    explicit TReader(const fs::path& archive) {
        int code = 0;
        Zip_ = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (Zip_) return;
        if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN)
            throw EZipError("Cannot open the archive " + archive.string() + ": " + ZipCodeReason(code));
        if (code == ZIP_ER_EXISTS)
            throw EZipError("The archive " + archive.string() + " holds an entry twice");
        throw EZipError("The archive " + archive.string() +
                        " is truncated or corrupt: " + ZipCodeReason(code));
    }
    // zip_discard closes without writing anything back. A failed constructor throws before this
    // object exists, so the destructor never sees a null handle.
    ~TReader() { zip_discard(Zip_); }
    // Not copyable, so each handle is discarded once.
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;
    zip_t* Get() const { return Zip_; }

  private:
    zip_t* Zip_ = nullptr;
};

// What extraction needs from an entry that passed CheckEntries: its libzip index, its raw name and
// the unpacked size its header claims.
struct TEntryInfo {
    zip_uint64_t Index;
    std::string Name;
    uint64_t Size;
};

// Every entry's name, kind and sizes, refused before anything is written.
std::vector<TEntryInfo> CheckEntries(zip_t* zip, const TUnzipRules& rules) {
    std::vector<TEntryInfo> entries;
    // Names already met, for the duplicate check.
    std::set<std::string> seen;
    // Running sum of header sizes, held against MaxTotalBytes.
    uint64_t total = 0;
    zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // ZIP_FL_ENC_RAW gives the name bytes as stored, so the checks see exactly the name
        // ExtractZip later passes to openat.
        if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &st) != 0)
            throw EZipError("The archive is corrupt: entry " + std::to_string(i + 1) + " cannot be read (" +
                            ZipReason(zip_get_error(zip)) + ")");
        // An absent name becomes empty, which NameFault then refuses.
        const std::string name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
        const std::string entry = "The entry " + Quoted(name) + " ";
        if (std::string fault = NameFault(name); !fault.empty()) throw EZipError(entry + fault);
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            throw EZipError(entry + "has no sizes");
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, i, 0, &system, &attributes) != 0)
            throw EZipError(entry + "cannot be read");
        // Unix archivers keep st_mode in the high 16 bits of the external attributes. A zero mode
        // is let through, while a link, folder or other non-regular mode is refused.
        const mode_t mode = attributes >> 16;
        if (system == ZIP_OPSYS_UNIX && mode != 0 && !S_ISREG(mode))
            throw EZipError(entry + (S_ISLNK(mode) ? "is a link" : "is not a regular file"));
        // In DOS attributes, bit 0x10 marks a folder.
        if (system == ZIP_OPSYS_DOS && (attributes & 0x10)) throw EZipError(entry + "is a folder");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw EZipError(entry + "is encrypted");
        // Only methods this libzip can decompress are accepted, so a file is never left half
        // written for that reason.
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            throw EZipError(entry + "uses a compression method that cannot be read");
        // An empty AllowedNames accepts any bare name.
        if (!rules.AllowedNames.empty() &&
            std::find(rules.AllowedNames.begin(), rules.AllowedNames.end(), name) == rules.AllowedNames.end())
            throw EZipError(entry + "is not a file this program keeps");
        if (!seen.insert(name).second) throw EZipError(entry + "is in the archive twice");
        // Integer division, with a zero compressed size taken as 1. For example, 1,000,000 bytes
        // from 1,000 gives 1000, which is refused when MaxRatio is 100. A MaxRatio of 0 turns the
        // check off.
        if (rules.MaxRatio && st.size / std::max<zip_uint64_t>(st.comp_size, 1) > rules.MaxRatio)
            throw EZipError(entry + "claims to unpack to " + std::to_string(st.size) + " bytes from " +
                            std::to_string(st.comp_size) + ": more than a sound archive holds");
        total += st.size;
        // total < st.size catches a wrapped 64-bit sum. For example, with a 10 MB bound, entries
        // of 6 MB and 5 MB fail at the second.
        if (rules.MaxTotalBytes && (total > rules.MaxTotalBytes || total < st.size))
            throw EZipError(entry + "takes the archive over " + std::to_string(rules.MaxTotalBytes) +
                            " unpacked bytes");
        // The index is kept because extraction opens entries by index, not by name.
        entries.push_back({static_cast<zip_uint64_t>(i), name, st.size});
    }
    return entries;
}

// write may store fewer bytes than asked, so this loops until all are written. It retries on EINTR
// and throws on any other error.
void WriteAll(int fd, const char* data, size_t size, const std::string& what) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EZipError("Cannot write " + what + ": " + std::strerror(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

// Checks every entry before touching the disk. The callback then sees 0, then libzip's progress
// during zip_close, and 100 only after the rename and the folder flush.
void WriteZip(const fs::path& archive, const std::vector<TZipEntry>& entries, const TZipProgress& progress) {
    if (entries.empty()) throw EZipError("There is nothing to put in the archive " + archive.string());
    std::set<std::string> seen;
    for (const TZipEntry& e : entries) {
        if (std::string fault = NameFault(e.Name); !fault.empty())
            throw EZipError("The entry " + Quoted(e.Name) + " " + fault);
        if (!seen.insert(e.Name).second) throw EZipError("The entry " + Quoted(e.Name) + " is named twice");
        struct stat st {};
        // stat follows links, so a link to a regular file passes; only the target's kind is
        // checked.
        if (::stat(e.Source.c_str(), &st) != 0)
            throw EZipError("Cannot read " + e.Source.string() + ": " + std::strerror(errno));
        if (!S_ISREG(st.st_mode)) throw EZipError(e.Source.string() + " is not a regular file");
    }

    // The archive grows in a private folder beside its place (libzip adds a temporary file of its
    // own there), so no one else reads it half written, and one rename puts it in place.
    fs::path parent = archive.parent_path();
    // A bare file name has an empty parent; "." keeps both the temporary folder and the later
    // flush in the working folder.
    if (parent.empty()) parent = ".";
    // mkdtemp replaces the six Xs with a unique suffix and creates the folder with mode 0700. For
    // example, ".backup.zip.Ab12Cd" is made beside "backup.zip".
    std::string pattern = (parent / ("." + archive.filename().string() + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw EZipError("Cannot write beside " + archive.string() + ": " + std::strerror(errno));
    const fs::path work = pattern;
    const fs::path temp = work / "archive.zip";
    // Declared outside the try so the catch can discard an archive that is still open.
    zip_t* zip = nullptr;
    try {
        int code = 0;
        zip = zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
        if (!zip)
            throw EZipError("Cannot create the archive " + archive.string() + ": " + ZipCodeReason(code));
        for (const TZipEntry& e : entries) {
            zip_source_t* source = zip_source_file(zip, e.Source.c_str(), 0, -1);
            if (!source)
                throw EZipError("Cannot read " + e.Source.string() + ": " + ZipReason(zip_get_error(zip)));
            zip_int64_t index = zip_file_add(zip, e.Name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // After a failed add, the source still belongs to this code and must be freed; after a
            // successful add, the archive owns it.
            if (index < 0) {
                zip_source_free(source);
                throw EZipError("Cannot add " + Quoted(e.Name) + ": " + ZipReason(zip_get_error(zip)));
            }
            // Each entry is stored with deflate at level 6 and marked as a Unix regular file of
            // mode 0600, the layout CheckEntries reads back.
            if (zip_set_file_compression(zip, index, ZIP_CM_DEFLATE, 6) != 0 ||
                zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0600) << 16) != 0)
                throw EZipError("Cannot add " + Quoted(e.Name) + ": " + ZipReason(zip_get_error(zip)));
        }
        TProgressState state{&progress};
        // The 0 report comes before zip_close, so a stop asked at the start writes nothing.
        state.Report(0);
        if (state.Stopped) throw EZipError("stopped");
        // The callback runs each time progress moves by 0.005, which is half a percent.
        zip_register_progress_callback_with_state(zip, 0.005, OnWriteProgress, nullptr, &state);
        zip_register_cancel_callback_with_state(zip, OnWriteCancel, nullptr, &state);
        // zip_close does the actual writing. A failure after a stop is reported as "stopped".
        if (zip_close(zip) != 0) {
            if (state.Stopped) throw EZipError("stopped");
            throw EZipError("Cannot write the archive " + archive.string() + ": " +
                            ZipReason(zip_get_error(zip)));
        }
        // After a successful zip_close the handle is gone, so the catch must not discard it.
        zip = nullptr;
        // A stop can arrive during a close that still succeeded; the written archive is then
        // thrown away.
        if (state.Stopped) throw EZipError("stopped");
        // The file gets mode 0600 whatever mode the umask or libzip gave it.
        if (::chmod(temp.c_str(), 0600) != 0)
            throw EZipError("Cannot write the archive " + archive.string() + ": " + std::strerror(errno));
        // The file's data is flushed before the rename, and the parent folder after it, so the
        // rename itself is made durable too.
        FlushFile(temp, false);
        if (::rename(temp.c_str(), archive.c_str()) != 0)
            throw EZipError("Cannot put the archive in place at " + archive.string() + ": " +
                            std::strerror(errno));
        FlushFile(parent, true);
        state.Report(100);
    } catch (...) {
        if (zip) zip_discard(zip);
        std::error_code ignored;
        // remove_all with an error_code does not throw, so the original exception is the one
        // rethrown.
        fs::remove_all(work, ignored);
        throw;
    }
    std::error_code ignored;
    // On success the archive has been renamed out, so this removes only the private folder.
    fs::remove_all(work, ignored);
}

void ExtractZip(const fs::path& archive, const fs::path& folder, const TUnzipRules& rules,
                const TZipProgress& progress) {
    // Every entry is checked before the folder is opened, so a refused archive creates no file.
    TReader reader(archive);
    const std::vector<TEntryInfo> entries = CheckEntries(reader.Get(), rules);

    // Every file is created relative to this descriptor with openat.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw EZipError("Cannot open the folder " + folder.string() + ": " + std::strerror(errno));
    // Names this run created, to be unlinked on failure. A name is added only after its create
    // succeeds, so no file that existed before is removed.
    std::vector<std::string> made;
    int fd = -1;
    zip_file_t* file = nullptr;
    try {
        // total is the sum of header sizes already bounded by CheckEntries; done counts the bytes
        // actually written.
        uint64_t total = 0, done = 0;
        for (const TEntryInfo& e : entries)
            total += e.Size;
        TProgressState state{&progress};
        if (!state.Report(0)) throw EZipError("stopped");
        std::vector<char> buffer(kChunk);
        for (const TEntryInfo& e : entries) {
            const std::string entry = "The entry " + Quoted(e.Name) + " ";
            // O_EXCL refuses a name that already exists and O_NOFOLLOW refuses a link in its
            // place, so no existing file is overwritten.
            fd = ::openat(dir, e.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                throw EZipError("Cannot create " + (folder / e.Name).string() + ": " + std::strerror(errno));
            made.push_back(e.Name);
            file = zip_fopen_index(reader.Get(), e.Index, 0);
            if (!file) throw EZipError(entry + "cannot be read: " + ZipReason(zip_get_error(reader.Get())));
            uint64_t written = 0;
            for (;;) {
                zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
                if (n < 0) throw EZipError(entry + "is damaged: " + ZipReason(zip_file_get_error(file)));
                if (n == 0) break;
                written += static_cast<uint64_t>(n);
                // The headers can lie: what inflates is held to what they said.
                if (written > e.Size)
                    throw EZipError(entry + "unpacks to more than the " + std::to_string(e.Size) +
                                    " bytes its header says");
                // The total bound is also held against bytes actually inflated, before each write.
                // For example, with a bound of 1,000 and 900 bytes done, a 256-byte chunk is
                // refused.
                if (rules.MaxTotalBytes && done + static_cast<uint64_t>(n) > rules.MaxTotalBytes)
                    throw EZipError(entry + "takes the archive over " + std::to_string(rules.MaxTotalBytes) +
                                    " unpacked bytes");
                WriteAll(fd, buffer.data(), static_cast<size_t>(n), (folder / e.Name).string());
                done += static_cast<uint64_t>(n);
                // Percent comes from bytes written; for example, 3 MiB of 12 MiB gives 25. When
                // every entry is empty, total is 0 and only 0 and 100 are reported.
                if (total && !state.Report(static_cast<int>(done * 100 / total))) throw EZipError("stopped");
            }
            int rc = zip_fclose(file);
            // Cleared before the check, so the catch does not close it a second time.
            file = nullptr;
            if (rc != 0) throw EZipError(entry + "is damaged: " + ZipCodeReason(rc));
            // Fewer bytes than the header said are refused, just as more bytes are.
            if (written != e.Size)
                throw EZipError(entry + "is cut short: " + std::to_string(written) + " of " +
                                std::to_string(e.Size) + " bytes");
            if (::fsync(fd) != 0)
                throw EZipError("Cannot flush " + (folder / e.Name).string() + ": " + std::strerror(errno));
            ::close(fd);
            // Set to -1 after close so the catch skips it.
            fd = -1;
        }
        // The folder is flushed last, so the new names are durable.
        if (::fsync(dir) != 0)
            throw EZipError("Cannot flush " + folder.string() + ": " + std::strerror(errno));
        state.Report(100);
    } catch (...) {
        if (file) zip_fclose(file);
        if (fd >= 0) ::close(fd);
        // Every file made, including one partly written, is unlinked; unlink errors are ignored.
        for (const std::string& name : made)
            ::unlinkat(dir, name.c_str(), 0);
        ::close(dir);
        throw;
    }
    ::close(dir);
}

// Lists raw names in index order through TReader, without the NameFault or rule checks of
// CheckEntries. A name libzip cannot give is reported as a corrupt archive.
std::vector<std::string> ZipEntryNames(const fs::path& archive) {
    TReader reader(archive);
    std::vector<std::string> names;
    zip_int64_t count = zip_get_num_entries(reader.Get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(reader.Get(), i, ZIP_FL_ENC_RAW);
        if (!name)
            throw EZipError("The archive " + archive.string() +
                            " is corrupt: " + ZipReason(zip_get_error(reader.Get())));
        names.emplace_back(name);
    }
    return names;
}

} // namespace tarnel
