// The activation script's child process, run for real: the observer's osascript step goes through
// PosixProcessRunner to a helper program that exits with a chosen status or never exits.
#include <gtest/gtest.h>

#include "support/child_processes.h"
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/linux/process_runner.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {

constexpr std::int32_t kTarget = 601;

std::string helperPath() { return std::string(NORV_BINARY_DIR) + "/tools/norv-test-child"; }

// Sends "/usr/bin/osascript" to the helper with the arguments the test chose; the observer's own
// arguments and bound are recorded. The real wait is cut short so a hanging child costs little.
class HelperRedirect final : public ProcessRunner {
 public:
  ProcessResult run(const std::string& path, const std::vector<std::string>& args, double timeout) override {
    calls.push_back({path, args, timeout});
    if (path != "/usr/bin/osascript") return real.run(path, args, timeout);
    // Only the child that never exits gets a short limit: a slow start under load must not pass for a hang.
    const bool hangs = helperArgs == std::vector<std::string>{"sleep"};
    return real.run(program, helperArgs, hangs ? std::min(timeout, 0.3) : timeout);
  }
  struct Call {
    std::string path;
    std::vector<std::string> args;
    double timeout;
  };
  PosixProcessRunner real;
  std::string program = helperPath();
  std::vector<std::string> helperArgs;
  std::vector<Call> calls;
};

TEST(TransferActivationChild, ScriptOutcomesThroughARealChild) {
  ASSERT_TRUE(std::filesystem::exists(helperPath())) << "build the norv-test-child target";
  struct Case {
    const char* name;
    std::string program;  // empty: the helper
    std::vector<std::string> args;
    const char* code;  // "" for no report
    int terminationStatus;
  };
  const Case cases[] = {
      {"exit 0", "", {"0"}, "", 0},
      {"exit 3", "", {"3"}, "ACTIVATE_APP_OSASCRIPT_EXIT_NONZERO", 3},
      {"exit 1", "", {"1"}, "ACTIVATE_APP_OSASCRIPT_EXIT_NONZERO", 1},
      {"never exits", "", {"sleep"}, "ACTIVATE_APP_OSASCRIPT_RUN_FAILED", 0},
      {"cannot launch", "/nonexistent/norv-test-child", {"0"}, "ACTIVATE_APP_OSASCRIPT_RUN_FAILED", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObserverHarness h;
    // Activation refused and no bundle to reopen: the script is the last step.
    SimApp& app = h.desktop->addApp(kTarget, "com.example.Target", "Target");
    app.activationAccepted = false;
    HelperRedirect runner;
    if (!c.program.empty()) runner.program = c.program;
    runner.helperArgs = c.args;
    h.processes = &runner;
    h.start();

    h.observer->activateApplication(kTarget);

    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].path, "/usr/bin/osascript");
    EXPECT_EQ(runner.calls[0].args,
              (std::vector<std::string>{"-e", "tell application \"System Events\"\n    set frontmost of process "
                                              "whose unix id is 601 to true\nend tell"}));
    EXPECT_TRUE(std::isfinite(runner.calls[0].timeout) && runner.calls[0].timeout > 0);
    EXPECT_EQ(testing::childProcessesNamed("norv-test-child"), 0);  // every child exited or was killed, and was reaped

    auto reports = h.errorReports();
    if (!c.code[0]) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["code"], c.code);
    EXPECT_EQ(reports[0]["level"], "error");
    const Json& ctx = reports[0]["context"];
    EXPECT_EQ(ctx["pid"], kTarget);
    EXPECT_EQ(ctx["bundleID"], "com.example.Target");
    EXPECT_EQ(ctx["frontBundleID"], "com.example.TextEdit");
    if (std::string(c.code) == "ACTIVATE_APP_OSASCRIPT_EXIT_NONZERO") {
      EXPECT_EQ(ctx["terminationStatus"], c.terminationStatus);
      EXPECT_FALSE(ctx.contains("error"));
    } else {
      ASSERT_TRUE(ctx["error"].is_string());
      EXPECT_FALSE(ctx["error"].get<std::string>().empty());
      EXPECT_FALSE(ctx.contains("terminationStatus"));
    }
  }
}

// With SIGCHLD ignored (a disposition a host can hand down) the kernel discards the child's status;
// a script that failed must not pass for one that succeeded.
TEST(TransferActivationChild, LostExitStatusIsNotASuccess) {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  ObserverHarness h;
  h.desktop->addApp(kTarget, "com.example.Target", "Target").activationAccepted = false;
  HelperRedirect runner;
  runner.helperArgs = {"3"};
  h.processes = &runner;
  h.start();
  h.observer->activateApplication(kTarget);
  sigaction(SIGCHLD, &previous, nullptr);
  auto reports = h.errorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["code"], "ACTIVATE_APP_OSASCRIPT_EXIT_NONZERO");
  EXPECT_EQ(reports[0]["context"]["terminationStatus"], -1);
}

}  // namespace
}  // namespace norv::testing
