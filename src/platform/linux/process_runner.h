#pragma once
// Child processes through posix_spawn: absolute path, argument vector (no shell), stdin/stdout/stderr
// on /dev/null, every other descriptor closed in the child, a bounded wait, then kill and reap.
#include "platform/process.h"

namespace norv {

class PosixProcessRunner final : public ProcessRunner {
 public:
  // A child ended by a signal reports the signal number as its exit status (as the original's
  // process API did), so it still counts as a non-zero status.
  ProcessResult run(const std::string& path, const std::vector<std::string>& args,
                    double timeoutSeconds) override;
};

}  // namespace norv
