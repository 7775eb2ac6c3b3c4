#pragma once
// Child processes through posix_spawn: absolute path, argument vector (no shell), stdin/stdout/stderr
// on /dev/null, every other descriptor closed in the child, a bounded wait, then kill and reap.
#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"

namespace norv {

class PosixProcessRunner final : public ProcessRunner {
 public:
  // A child ended by a signal reports the signal number as its exit status (as the original's
  // process API did), so it still counts as a non-zero status.
  ProcessResult run(const std::string& path, const std::vector<std::string>& args,
                    double timeoutSeconds) override;
  // The same, with "NAME=value" entries added to (or replacing those of) this process's environment.
  ProcessResult run(const std::string& path, const std::vector<std::string>& args, double timeoutSeconds,
                    const std::vector<std::string>& environment);
  // For the exit path: kills every child still running and reaps it (waiting at most about a second
  // in all), so that none writes into a folder that is about to be removed; later runs are refused.
  // Their callers get a lost exit status.
  void endAll();

 private:
  // Removes `pid` from the running children; false when endAll took it (and reaped it).
  bool take(pid_t pid);

  std::mutex mutex_;
  std::set<pid_t> running_;  // spawned and not yet reaped
  bool ending_ = false;
};

}  // namespace norv
