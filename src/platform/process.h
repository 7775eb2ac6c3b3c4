#pragma once
// Child processes: absolute path, argument vector (no shell), null-device stdio, bounded wait.
#include <string>
#include <vector>

namespace norv {

struct ProcessResult {
  bool launched = false;
  bool timedOut = false;   // killed and reaped after the wait bound
  int exitStatus = -1;     // valid when launched and not timed out; -1 when the status was lost
  std::string error;       // why it could not be launched
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual ProcessResult run(const std::string& path, const std::vector<std::string>& args,
                            double timeoutSeconds) = 0;
};

}  // namespace norv
