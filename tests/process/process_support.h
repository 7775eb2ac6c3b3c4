#pragma once
// Runs the real binary with a given standard input and environment; collects its output.
#include <string>
#include <vector>

namespace norv::testing {

struct ProcessRun {
  int exitStatus = -1;
  bool timedOut = false;
  std::string out;
  std::string err;
};

// `input` is written in full, then standard input is closed (after `holdInputSeconds`).
ProcessRun runObserver(const std::string& input, const std::vector<std::string>& environment = {},
                       double timeoutSeconds = 60, double holdInputSeconds = 0);

std::vector<std::string> splitLines(const std::string& text);

}  // namespace norv::testing
