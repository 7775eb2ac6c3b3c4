#pragma once
// Child processes through posix_spawn: absolute path, argument vector (no shell), stdin/stdout/stderr
// on /dev/null, every other descriptor closed in the child, a bounded wait, then kill and reap.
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
};

}  // namespace norv
