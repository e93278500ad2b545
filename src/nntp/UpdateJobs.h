#pragma once

#include "app/Worker.h"
#include "nntp/UpdateCheck.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnel {

// The version check as a job: Archives() holds the newer components' archives once it ended well.
// RequestStop ends the transfer.
class TUpdateCheckJob : public TWorker {
  public:
    TUpdateCheckJob(std::string address, std::string homeDir, std::string programDir,
                    std::function<void()> done);
    ~TUpdateCheckJob() override; // asks to stop and waits

    TUpdater& Updater() { return Updater_; }
    // Main thread, after the job ended.
    const std::vector<TUpdateArchive>& Archives() const { return Archives_; }

  private:
    void Run() override;
    void Interrupt() override { Updater_.Stop = true; }

    TUpdater Updater_;
    std::vector<TUpdateArchive> Archives_;
};

// The download, checksum check and unpacking as a job. Its reports run on the main thread
// (posted, the byte counts at most every 50 ms and always the last): an archive begins (its name;
// "" for the unpacking), bytes received of the announced size. RequestStop ends the transfer or
// the unpacking; nothing is then left unpacked.
class TUpdateDownloadJob : public TWorker {
  public:
    struct TReports {
        std::function<void(const std::string& archive)> Step;
        std::function<void(int64_t received, int64_t total)> Bytes;
    };
    TUpdateDownloadJob(std::string address, std::string homeDir, std::string programDir,
                       std::vector<TUpdateArchive> archives, TReports reports, std::function<void()> done);
    ~TUpdateDownloadJob() override; // asks to stop and waits

    TUpdater& Updater() { return Updater_; }
    // Main thread, after the job ended well: the instruction file.
    const std::string& Instructions() const { return Instructions_; }

  private:
    void Run() override;
    void Interrupt() override { Updater_.Stop = true; }

    TUpdater Updater_;
    std::vector<TUpdateArchive> Archives_;
    TReports Reports_;
    std::string Instructions_;
};

} // namespace tarnel
