#include "process/process_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/linux/png_codec.h"

extern char** environ;

namespace norv::testing {

// The binary (or `command`, when given) with its standard streams on pipes; the environment is ours
// less the observer's settings and what `environment` sets, plus `environment`. pid <= 0 when it
// could not start.
struct Spawned {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

Spawned spawnObserver(const std::vector<std::string>& environment, std::vector<std::string> command = {}) {
  Spawned child;
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // A variable the caller sets replaces the inherited one (getenv would find the first of two).
  auto setByCaller = [&](std::string_view entry) {
    const auto name = entry.substr(0, entry.find('=') + 1);
    for (const auto& e : environment)
      if (std::string_view(e).substr(0, name.size()) == name) return true;
    return false;
  };
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "NORV_OBSERVER_", 14) != 0 && !setByCaller(*e)) envStrings.emplace_back(*e);
  for (const auto& e : environment) envStrings.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (command.empty()) command.push_back(NORV_OBSERVER_BINARY);
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  child.in = inPipe[1];
  child.out = outPipe[0];
  child.err = errPipe[0];
  if (rc == 0) {
    child.pid = pid;
  } else {
    close(child.in);
    close(child.out);
    close(child.err);
    child.in = child.out = child.err = -1;
  }
  return child;
}

ProcessRun runObserver(const std::string& input, const std::vector<std::string>& environment,
                       double timeoutSeconds, double holdInputSeconds) {
  return runCommand({}, input, environment, timeoutSeconds, holdInputSeconds);
}

ProcessRun runCommand(const std::vector<std::string>& command, const std::string& input,
                      const std::vector<std::string>& environment, double timeoutSeconds, double holdInputSeconds) {
  ProcessRun run;
  Spawned child = spawnObserver(environment, command);
  if (child.pid <= 0) return run;
  pid_t pid = child.pid;
  int inPipe[2] = {-1, child.in}, outPipe[2] = {child.out, -1}, errPipe[2] = {child.err, -1};
  fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  bool inOpen = true;
  auto closeAt = std::chrono::steady_clock::now() + std::chrono::duration<double>(holdInputSeconds);
  bool allWritten = input.empty();
  bool outOpen = true, errOpen = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIdx = n++; }
    if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
    if (inOpen && allWritten && std::chrono::steady_clock::now() >= closeAt) {
      close(inPipe[1]);
      inOpen = false;
    }
    if (inOpen && !allWritten) { fds[n] = {inPipe[1], POLLOUT, 0}; inIdx = n++; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    int waitMs = static_cast<int>(left.count());
    if (inOpen && allWritten) waitMs = std::min(waitMs, 20);
    if (poll(fds, n, waitMs) < 0) continue;
    char buf[65536];
    auto drain = [&](int idx, int fd, std::string& into, bool& open) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) open = false;
      else into.append(buf, static_cast<std::size_t>(r));
    };
    drain(outIdx, outPipe[0], run.out, outOpen);
    drain(errIdx, errPipe[0], run.err, errOpen);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      if (w < 0 && errno != EAGAIN) written = input.size();
      if (written >= input.size()) allWritten = true;
    }
  }
  if (inOpen) close(inPipe[1]);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace norv::testing

namespace norv::testing {

ObserverSession::ObserverSession(const std::vector<std::string>& environment) {
  Spawned child = spawnObserver(environment);
  in_ = child.in;
  out_ = child.out;
  errFd_ = child.err;
  if (child.pid > 0) pid_ = child.pid;
}

ObserverSession::~ObserverSession() { finish(5); }

void ObserverSession::send(const std::string& line) {
  std::string data = line + "\n";
  std::size_t written = 0;
  while (in_ >= 0 && written < data.size()) {
    ssize_t w = write(in_, data.data() + written, data.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
}

void ObserverSession::pump(int waitMs) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0 || poll(fds, n, waitMs) <= 0) return;
  char buf[65536];
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    int& fd = fds[i].fd == out_ ? out_ : errFd_;
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) {
      close(fd);
      fd = -1;
    } else {
      (&fd == &out_ ? outBuffer_ : err_).append(buf, static_cast<std::size_t>(r));
    }
  }
}

std::optional<std::string> ObserverSession::waitForLine(const std::function<bool(const std::string&)>& match,
                                                        double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (true) {
    for (std::size_t nl; (nl = outBuffer_.find('\n')) != std::string::npos;) {
      std::string line = outBuffer_.substr(0, nl);
      outBuffer_.erase(0, nl + 1);
      if (match(line)) return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (out_ < 0 && outBuffer_.find('\n') == std::string::npos)) return std::nullopt;
    pump(static_cast<int>(std::min<long long>(left.count(), 50)));
  }
}

int ObserverSession::finish(double timeoutSeconds) {
  if (finished_ || pid_ <= 0) return exitStatus_;
  finished_ = true;
  if (in_ >= 0) close(in_);
  in_ = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status = -1;
      break;
    }
    pump(20);
  }
  while (out_ >= 0 || errFd_ >= 0) pump(50);
  exitStatus_ = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitStatus_;
}

void ObserverSession::closeOutput() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

std::optional<int> ObserverSession::waitForEnd(double timeoutSeconds) {
  if (finished_ || pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    if (out_ >= 0 || errFd_ >= 0) pump(20);
    else usleep(20000);
  }
  finished_ = true;
  if (in_ >= 0) close(in_);
  in_ = -1;
  while (out_ >= 0 || errFd_ >= 0) pump(50);
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status;
}

std::optional<std::string> controlRequest(const std::string& socketPath, const std::string& line,
                                          double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int fd = -1;
  while (true) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    close(fd);
    fd = -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    usleep(20000);
  }
  std::string data = line + "\n";
  if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    close(fd);
    return std::nullopt;
  }
  std::string answer;
  char buf[4096];
  while (answer.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    answer.append(buf, static_cast<std::size_t>(r));
  }
  close(fd);
  auto nl = answer.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  return answer.substr(0, nl);
}

std::optional<std::vector<std::string>> linesUntilAnswered(ObserverSession& observer, const std::string& requestId,
                                                           double timeoutSeconds) {
  observer.send(Json{{"type", "NORV_OBSERVER_HEALTH_CHECK"}, {"requestId", requestId}}.dump());
  std::vector<std::string> lines;
  auto answer = observer.waitForLine(
      [&](const std::string& line) {
        lines.push_back(line);
        return line.find(requestId) != std::string::npos;
      },
      timeoutSeconds);
  if (!answer) return std::nullopt;
  return lines;
}

std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& fragment) {
  std::vector<std::string> found;
  for (const auto& line : lines)
    if (line.find(fragment) != std::string::npos) found.push_back(line);
  return found;
}

namespace {

// $TMPDIR when it is absolute and leaves room in a socket address for the control socket, whose
// server binds it first in a staging folder beside it; else /tmp.
std::string folderRoot(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  if (!tmp || tmp[0] != '/') return "/tmp";
  std::string root = tmp;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string longest = root + "/" + prefix + "-XXXXXX/.norv-control-XXXXXX/socket";
  return longest.size() < sizeof(sockaddr_un{}.sun_path) ? root : "/tmp";
}

}  // namespace

SocketFolder::SocketFolder(const std::string& prefix, bool keepOnRequest) : keepOnRequest_(keepOnRequest) {
  std::string name = folderRoot(prefix) + "/" + prefix + "-XXXXXX";
  if (mkdtemp(name.data())) dir = name;
}

SocketFolder::~SocketFolder() {
  if (dir.empty() || (keepOnRequest_ && std::getenv("NORV_KEEP_PICTURES"))) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::optional<Json> request(const std::string& socket, const Json& op, double timeoutSeconds) {
  auto answer = controlRequest(socket, op.dump(), timeoutSeconds);
  if (!answer) return std::nullopt;
  return parseJsonLine(*answer);
}

bool ok(const std::optional<Json>& answer) { return answer && (*answer)["ok"] == true; }

std::optional<Json> pollState(const std::string& socket, const std::function<bool(const Json&)>& done,
                              double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto state = request(socket, Json{{"op", "state"}}); state && done(*state)) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

std::vector<std::string> markedItems(const Json& state) {
  std::vector<std::string> ids;
  for (const auto& panel : state.value("panels", Json::array()))
    if (panel.value("visible", false))
      for (const auto& id : panel.value("items", Json::array()))
        if (id.is_string()) ids.push_back(id.get<std::string>());
  return ids;
}

bool marked(const Json& state, const std::string& id) {
  auto ids = markedItems(state);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool isItemOf(const std::string& item, const std::string& word) {
  return item.size() > word.size() && item.compare(item.size() - word.size() - 1, std::string::npos, ":" + word) == 0;
}

std::string focusedValue(const Json& state, int pid) {
  for (const auto& app : state.value("apps", Json::array()))
    if (app.value("pid", 0) == pid && app.contains("focused")) return app["focused"].value("value", "");
  return {};
}

std::string editorText(const Json& state) { return focusedValue(state, 501); }

Image snapshot(const std::string& socket, const std::string& path) {
  auto answer = request(socket, Json{{"op", "snapshot"}, {"screen", 0}, {"path", path}});
  EXPECT_TRUE(ok(answer)) << (answer ? answer->dump() : "no answer");
  auto image = readPngFile(path);
  return std::holds_alternative<Image>(image) ? std::get<Image>(image) : Image{};
}

}  // namespace norv::testing
