#include "platform/linux/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace norv {
namespace {

using SteadyClock = std::chrono::steady_clock;

int statusOf(int waitStatus) {
  if (waitStatus == -1) return -1;  // lost; never a success
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
  return -1;
}

// Waits for `pid` to end, until `deadline`, without reaping it; true when it ended (or cannot be
// waited for: its status is then lost).
bool waitUntil(pid_t pid, SteadyClock::time_point deadline) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    siginfo_t info{};
    int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((r == 0 && info.si_pid == pid) || (r < 0 && errno != EINTR)) {
      if (pidfd >= 0) ::close(pidfd);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      struct pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    } else {  // kernels without pidfd: short polls
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 5)));
    }
  }
}

}  // namespace

ProcessResult PosixProcessRunner::run(const std::string& path, const std::vector<std::string>& args,
                                      double timeoutSeconds) {
  return run(path, args, timeoutSeconds, {});
}

ProcessResult PosixProcessRunner::run(const std::string& path, const std::vector<std::string>& args,
                                      double timeoutSeconds, const std::vector<std::string>& environment) {
  ProcessResult result;
  if (path.empty() || path[0] != '/') {
    result.error = "program path must be absolute";
    return result;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Null-device stdio, then every other descriptor closed in the child itself: no race with
  // descriptors other threads open meanwhile.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with default signal handling and an empty mask, whatever this process set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& extra : environment) {
      auto eq = extra.find('=');
      replaced = replaced || (eq != std::string::npos && entry.substr(0, eq + 1) == std::string_view(extra).substr(0, eq + 1));
    }
    if (!replaced) envp.push_back(*e);
  }
  for (const auto& extra : environment) envp.push_back(const_cast<char*>(extra.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = 0;
  {
    // Listed in the same step, so that endAll never misses a child.
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_) {
      rc = ECANCELED;
    } else {
      rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
      if (rc == 0) running_.insert(pid);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = rc == ECANCELED ? "the process is ending" : std::strerror(rc);
    return result;
  }
  result.launched = true;

  double bound = std::isnan(timeoutSeconds) || timeoutSeconds < 0 ? 0 : std::min(timeoutSeconds, 86400.0);
  auto deadline = SteadyClock::now() + std::chrono::microseconds(static_cast<long long>(bound * 1e6));
  const bool ended = waitUntil(pid, deadline);
  // Only the thread that takes the child off the list reaps it: until then the pid cannot be reused.
  if (!take(pid)) {
    result.timedOut = !ended;
    return result;  // ended and reaped by endAll: the status is lost
  }
  if (!ended) ::kill(pid, SIGKILL);
  int status = -1;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    status = -1;  // reaped elsewhere (SIGCHLD ignored): its status is lost
    break;
  }
  result.timedOut = !ended;
  result.exitStatus = statusOf(status);
  return result;
}

bool PosixProcessRunner::take(pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_.erase(pid) > 0;
}

void PosixProcessRunner::endAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  ending_ = true;
  for (pid_t pid : running_) ::kill(pid, SIGKILL);
  // A killed child ends at once unless the kernel holds it in a slow call; the exit waits a bounded time.
  const auto deadline = SteadyClock::now() + std::chrono::seconds(1);
  for (pid_t pid : running_) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && SteadyClock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  running_.clear();
}

}  // namespace norv
