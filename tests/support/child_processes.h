#pragma once
// Children of this process, read from /proc: shows a child left running or unreaped.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace norv::testing {

// Children named `name` (as /proc shows it, without parentheses); only zombies when asked.
inline int childProcessesNamed(const std::string& name, bool zombiesOnly = false) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(e.path() / "stat");
    std::string pid, comm, state;
    long ppid = 0;
    if (!(in >> pid >> comm >> state >> ppid)) continue;
    if (ppid != getpid() || comm != "(" + name + ")") continue;
    if (!zombiesOnly || state == "Z") ++n;
  }
  return n;
}

}  // namespace norv::testing
