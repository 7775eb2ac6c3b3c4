#pragma once
// Runs the real binary with a given standard input and environment; collects its output.
#include <sys/types.h>

#include <functional>
#include <optional>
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

// The real binary kept running: lines are written to it one by one and its output lines read as they
// come. The end closes its input, waits a bounded time, then kills it by its pid.
class ObserverSession {
 public:
  explicit ObserverSession(const std::vector<std::string>& environment);
  ~ObserverSession();
  ObserverSession(const ObserverSession&) = delete;
  ObserverSession& operator=(const ObserverSession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void send(const std::string& line);
  // The next standard-output line that `match` accepts, skipping others; nothing after the time-out.
  std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                         double timeoutSeconds = 10);
  // Closes the input and returns the exit status (-1 when it had to be killed).
  int finish(double timeoutSeconds = 10);
  // Closes our end of its standard output, as a host that goes away does.
  void closeOutput();
  // Waits for it to end by itself, input left open; its wait status, nothing after the time-out.
  std::optional<int> waitForEnd(double timeoutSeconds);
  const std::string& err() const { return err_; }

 private:
  void pump(int waitMs);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, errFd_ = -1;
  std::string outBuffer_, err_;
  int exitStatus_ = -1;
  bool finished_ = false;
};

// One request to the desktop's control socket; retries the connection until the socket exists.
std::optional<std::string> controlRequest(const std::string& socketPath, const std::string& line,
                                          double timeoutSeconds = 10);

}  // namespace norv::testing
