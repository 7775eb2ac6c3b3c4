// The ways out of the real binary: end of input, the stop signals, and a host that stops reading.
// Each leaves nothing of ours in the temporary folder, the control socket included.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "process/process_support.h"

namespace norv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kCapture =
    R"({"type":"NORV_OBSERVER_CAPTURE","requestId":"c","region":{"x":0,"y":0,"width":400,"height":100}})";
const std::string kHealth = R"({"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"h"})";

// A private TMPDIR, removed at the end.
struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/norv-exit-test-XXXXXX";
    if (mkdtemp(tmpl)) root = tmpl;
    dir = root + "/tmpdir";  // does not exist yet: the observer makes it when it needs it
  }
  ~TempDir() {
    if (!root.empty()) fs::remove_all(root);
  }
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename());
    return names;
  }
  // What the stalling screenshot tools wrote to their trace: "writing <pid>", "folder gone <pid>".
  std::string toolTrace() const { return root + "/tool-trace"; }
  std::vector<std::string> traceLines() const {
    std::ifstream in(toolTrace());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool toolWriting(double timeoutSeconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!traceLines().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::string root, dir;
};

bool running(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

TEST(ExitProcess, NothingOfOursIsLeftInTheTemporaryFolder) {
  struct Case {
    const char* name;
    int signal;  // 0: the input ends
  };
  for (const Case c : {Case{"end of input", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT},
                       Case{"SIGHUP", SIGHUP}, Case{"SIGQUIT", SIGQUIT}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    ASSERT_FALSE(tmp.root.empty());
    const std::string socket = tmp.root + "/control.sock";
    std::vector<std::string> environment{"TMPDIR=" + tmp.dir, "NORV_OBSERVER_CONTROL=" + socket,
                                         "NORV_OBSERVER_FORCE_CAPTURE_FALLBACK=1"};
    // A signal lands while screenshot tools are still writing their pictures into their folders.
    if (c.signal) environment.push_back("NORV_OBSERVER_SIM_SCREENCAPTURE_STALL=" + tmp.toolTrace());
    ObserverSession observer(environment);
    ASSERT_TRUE(observer.started());
    ASSERT_TRUE(controlRequest(socket, R"({"op":"state"})"));
    for (int i = 0; i < 6; ++i) observer.send(kCapture);
    std::optional<int> status;
    if (c.signal) {
      ASSERT_TRUE(tmp.toolWriting(20)) << observer.err();
      kill(observer.pid(), c.signal);
      status = observer.waitForEnd(10);
      ASSERT_TRUE(status) << observer.err();
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
      // Every tool was ended before its folder went, and none outlives the observer.
      for (const std::string& line : tmp.traceLines()) {
        EXPECT_EQ(line.rfind("writing ", 0), 0u) << line;
        if (line.rfind("writing ", 0) == 0) {
          EXPECT_FALSE(running(std::stoi(line.substr(8)))) << line;
        }
      }
    } else {
      EXPECT_TRUE(observer.waitForLine([](const std::string& l) { return l.find("\"c\"") != std::string::npos; }, 60));
      EXPECT_EQ(observer.finish(60), 0) << observer.err();
    }
    EXPECT_TRUE(tmp.left().empty()) << ::testing::PrintToString(tmp.left());
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
  }
}

TEST(ExitProcess, HostThatStopsReadingEndsTheProcessWithStatusZero) {
  ObserverSession observer({});
  ASSERT_TRUE(observer.started());
  observer.send(kHealth);
  ASSERT_TRUE(observer.waitForLine([](const std::string& l) { return l.find("HEALTH_CHECK_ACK") != std::string::npos; }));
  observer.closeOutput();
  observer.send(kHealth);  // its answer meets the closed pipe; the input stays open
  auto status = observer.waitForEnd(10);
  ASSERT_TRUE(status) << observer.err();
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace norv::testing
