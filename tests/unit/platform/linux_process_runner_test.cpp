// The real child-process runner: exit status, the bounded wait with kill and reap, ending every child
// for the exit path, stdio and descriptors of the child.
#include <gtest/gtest.h>

#include "support/child_processes.h"
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/linux/process_runner.h"

namespace norv {
namespace {

TEST(LinuxProcessRunner, ExitStatusAndLaunchFailures) {
  PosixProcessRunner runner;
  auto r = runner.run("/bin/sh", {"-c", "exit 3"}, 10);
  EXPECT_TRUE(r.launched);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(runner.run("/bin/sh", {"-c", "exit 0"}, 10).exitStatus, 0);
  EXPECT_EQ(runner.run("/bin/sh", {"-c", "kill -TERM $$"}, 10).exitStatus, 15);  // signal number

  auto missing = runner.run("/nonexistent/norv-tool", {}, 10);
  EXPECT_FALSE(missing.launched);
  EXPECT_FALSE(missing.error.empty());
  auto relative = runner.run("sh", {"-c", "exit 0"}, 10);  // no search path
  EXPECT_FALSE(relative.launched);
}

TEST(LinuxProcessRunner, ChildPastTheBoundIsKilledAndReaped) {
  PosixProcessRunner runner;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = runner.run("/bin/sleep", {"30"}, 0.3);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(r.launched);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 9);  // SIGKILL
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(testing::childProcessesNamed("sleep", true), 0);  // reaped
}

TEST(LinuxProcessRunner, EndAllKillsAndReapsRunningChildrenAndRefusesNewOnes) {
  const std::string child = std::string(NORV_BINARY_DIR) + "/tools/norv-test-child";
  PosixProcessRunner runner;
  std::vector<std::thread> callers;
  std::vector<ProcessResult> results(3);
  for (auto& r : results) callers.emplace_back([&runner, &r, child] { r = runner.run(child, {"sleep"}, 60); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (testing::childProcessesNamed("norv-test-child") < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(testing::childProcessesNamed("norv-test-child"), 3);
  runner.endAll();
  EXPECT_EQ(testing::childProcessesNamed("norv-test-child"), 0);  // ended and reaped, zombies included
  for (auto& caller : callers) caller.join();
  for (const auto& r : results) {
    EXPECT_TRUE(r.launched);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, -1);  // lost: never mistaken for a success
  }
  auto late = runner.run("/bin/sh", {"-c", "exit 0"}, 10);
  EXPECT_FALSE(late.launched);
  EXPECT_EQ(late.error, "the process is ending");
}

TEST(LinuxProcessRunner, ChildGetsNullStdioAndNoOtherDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // inheritable on purpose
  PosixProcessRunner runner;
  const std::string script = "[ /proc/$$/fd/0 -ef /dev/null ] || exit 10; "
                             "[ /proc/$$/fd/1 -ef /dev/null ] || exit 11; "
                             "[ /proc/$$/fd/2 -ef /dev/null ] || exit 12; "
                             "[ -e /proc/$$/fd/" + std::to_string(fds[0]) + " ] && exit 13; "
                             "[ -e /proc/$$/fd/" + std::to_string(fds[1]) + " ] && exit 14; exit 0";
  EXPECT_EQ(runner.run("/bin/sh", {"-c", script}, 10).exitStatus, 0);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace norv
