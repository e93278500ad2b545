#pragma once

#include "app/FileUtils.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tarnel::test {

// A web server on a loopback port for the update tests (tests/support/update_server.py, Python's
// http.server): it serves the files put into Root(), and two faults by path, "/stall/..." (an
// archive: one byte, then silence; any other file as without the prefix) and "/loop/..." (a
// redirect to itself). Started by the constructor, which
// returns once it listens; stopped by the destructor.
class TUpdateServer {
  public:
    TUpdateServer();
    ~TUpdateServer();
    TUpdateServer(const TUpdateServer&) = delete;
    TUpdateServer& operator=(const TUpdateServer&) = delete;

    int Port() const { return Port_; }
    // "http://127.0.0.1:PORT" followed by the path given.
    std::string Address(const std::string& path = "") const;
    // The served folder, ending in "/".
    std::string Root() const { return Dir_.Path() + "root/"; }
    // Puts a file into the served folder; returns its path.
    std::string Serve(const std::string& name, const std::string& content) const;
    // The paths asked for so far, in order.
    std::vector<std::string> Requests() const;

  private:
    TTempDir Dir_;
    pid_t Pid_ = -1;
    int Stdin_ = -1;
    int Port_ = 0;
};

} // namespace tarnel::test
