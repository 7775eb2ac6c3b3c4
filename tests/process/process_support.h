#pragma once
// Runs the real binary with a given standard input and environment; collects its output.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/image.h"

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
// The same for another program (`command[0]` is looked up on PATH), e.g. a script that runs the binary.
ProcessRun runCommand(const std::vector<std::string>& command, const std::string& input,
                      const std::vector<std::string>& environment = {}, double timeoutSeconds = 60,
                      double holdInputSeconds = 0);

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

// Sends a health check with `requestId` and returns every output line up to and including its answer:
// all that the observer wrote for the lines sent before it. Nothing when the answer did not come.
std::optional<std::vector<std::string>> linesUntilAnswered(ObserverSession& observer, const std::string& requestId,
                                                           double timeoutSeconds = 10);
// The lines that hold `fragment`.
// Whether `part` occurs in `text`.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& fragment);

// A fresh private folder (mode 0700, under $TMPDIR when that is an absolute path, else /tmp) for the
// control socket and the files a test writes beside it; removed at the end, unless `keepOnRequest`
// and NORV_KEEP_PICTURES is set, so the pictures can be looked at. `dir` is empty when it could not
// be made.
struct SocketFolder {
  explicit SocketFolder(const std::string& prefix = "norv-process", bool keepOnRequest = false);
  ~SocketFolder();
  SocketFolder(const SocketFolder&) = delete;
  SocketFolder& operator=(const SocketFolder&) = delete;
  std::string socket() const { return dir + "/control.sock"; }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;

 private:
  bool keepOnRequest_ = false;
};

// One control op, its answer parsed; nothing when there was no answer.
std::optional<Json> request(const std::string& socket, const Json& op, double timeoutSeconds = 10);
bool ok(const std::optional<Json>& answer);

// Polls the desktop's state until `done` holds; the state that satisfied it, nothing after the time-out.
std::optional<Json> pollState(const std::string& socket, const std::function<bool(const Json&)>& done,
                              double timeoutSeconds = 15);

// The ids of the items with marks, over all visible panels.
std::vector<std::string> markedItems(const Json& state);
bool marked(const Json& state, const std::string& id);
// Whether an item id ("kind:offset:word") is the one of `word`.
bool isItemOf(const std::string& item, const std::string& word);

// The value of the focused element of the application with `pid`; empty when it has none.
std::string focusedValue(const Json& state, int pid);
// The text of the demo desktop's editor (pid 501).
std::string editorText(const Json& state);

// A picture of screen 0 written to `path` by the desktop and read back; empty when that failed.
Image snapshot(const std::string& socket, const std::string& path);

}  // namespace norv::testing
