// Control of the simulated desktop: JSON commands in process, and over a Unix socket.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_op_args.h"
#include "platform/sim/sim_ui.h"

namespace norv {

namespace {

struct OpError {
  std::string message;
};

using simop::member;

double num(const Json& cmd, const char* key, double min, double max, std::optional<double> dflt = std::nullopt) {
  auto m = member(cmd, key);
  if (!m) {
    if (dflt) return *dflt;
    throw OpError{std::string("\"") + key + "\" is missing"};
  }
  if (!m->is_number()) throw OpError{std::string("\"") + key + "\" must be a number"};
  double v = m->get<double>();
  if (!std::isfinite(v) || v < min || v > max)
    throw OpError{std::string("\"") + key + "\" must be a finite number from " + formatShortestDouble(min) + " to " +
                  formatShortestDouble(max)};
  return v;
}

std::int64_t whole(const Json& cmd, const char* key, double min, double max, std::optional<double> dflt = std::nullopt) {
  double v = num(cmd, key, min, max, dflt);
  if (v != std::floor(v)) throw OpError{std::string("\"") + key + "\" must be a whole number"};
  return static_cast<std::int64_t>(v);
}

using simop::kCoord;

Point pointAt(const Json& cmd, const char* key) {
  auto m = member(cmd, key);
  if (!m || !m->is_object()) throw OpError{std::string("\"") + key + "\" must be an object with x and y"};
  return {num(*m, "x", -kCoord, kCoord), num(*m, "y", -kCoord, kCoord)};
}

std::uint64_t flagsAt(const Json& cmd, const char* key) {
  auto m = member(cmd, key);
  if (!m) return 0;
  std::string error;
  auto f = simFlagsFromNames(*m, error);
  if (!f) throw OpError{std::string("\"") + key + "\": " + error};
  return *f;
}

std::optional<AXRange> selectsAt(const Json& cmd) {
  auto m = member(cmd, "selects");
  if (!m) return std::nullopt;
  if (!m->is_object()) throw OpError{"\"selects\" must be an object with location and length"};
  return AXRange{whole(*m, "location", 0, 1e12), whole(*m, "length", 0, 1e12)};
}

std::string stringAt(const Json& cmd, const char* key) {
  auto m = member(cmd, key);
  if (!m || !m->is_string()) throw OpError{std::string("\"") + key + "\" must be a string"};
  return m->get<std::string>();
}

Json failure(const std::string& message) { return Json{{"ok", false}, {"error", message}}; }

}  // namespace

std::optional<std::uint64_t> simFlagsFromNames(const Json& names, std::string& error) {
  if (!names.is_array()) {
    error = "expected an array of modifier names";
    return std::nullopt;
  }
  std::uint64_t flags = 0;
  for (auto& n : names) {
    std::string name = n.is_string() ? n.get<std::string>() : "";
    if (name == "shift") flags |= EventFlags::Shift;
    else if (name == "control") flags |= EventFlags::Control;
    else if (name == "option") flags |= EventFlags::Option;
    else if (name == "command") flags |= EventFlags::Command;
    else {
      error = "unknown modifier (shift, control, option, command)";
      return std::nullopt;
    }
  }
  return flags;
}

Json SimDesktop::state() {
  Json apps = Json::array();
  for (auto& [pid, app] : apps_) {
    Json a{{"pid", pid}, {"bundleId", app.bundleID}, {"name", app.name}};
    if (auto e = app.focusedText()) {
      a["focused"] = Json{{"role", e->role},
                          {"value", toUtf8(e->text)},
                          {"selection", Json{{"location", e->selection.location}, {"length", e->selection.length}}}};
    }
    apps.push_back(std::move(a));
  }
  Json items = Json::array();
  for (auto& item : pasteboard.items()) {
    Json entries = Json::object();
    for (auto& [type, bytes] : item.entries) entries[sanitizeUtf8(type)] = sanitizeUtf8(bytes);
    items.push_back(std::move(entries));
  }
  Json s{{"ok", true},
         {"front", frontPID_},
         {"apps", std::move(apps)},
         {"pasteboard", Json{{"changeCount", pasteboard.changeCount()}, {"items", std::move(items)}}},
         {"pointer", Json{{"x", pointer_.x}, {"y", pointer_.y}}},
         {"time", now()}};
  ui_->addState(s);
  return s;
}

Json SimDesktop::controlOp(const Json& cmd, double& takes) {
  takes = 0;
  if (!cmd.is_object()) throw OpError{"a command must be a JSON object"};
  std::string op = stringAt(cmd, "op");
  Json ok{{"ok", true}};
  if (op == "state") return state();
  if (op == "move") {
    userMove({num(cmd, "x", -kCoord, kCoord), num(cmd, "y", -kCoord, kCoord)});
  } else if (op == "press") {
    userPress(flagsAt(cmd, "flags"));
  } else if (op == "release") {
    userRelease(flagsAt(cmd, "flags"), selectsAt(cmd));
  } else if (op == "drag") {
    takes = num(cmd, "duration", 0, 600, 0.3);
    userDrag(pointAt(cmd, "from"), pointAt(cmd, "to"), takes, flagsAt(cmd, "modifiers"),
             flagsAt(cmd, "modifiersAtRelease"), selectsAt(cmd));
  } else if (op == "click") {
    int count = static_cast<int>(whole(cmd, "count", 1, 10, 1));
    Point where{num(cmd, "x", -kCoord, kCoord, pointer_.x), num(cmd, "y", -kCoord, kCoord, pointer_.y)};
    userClick(where, count, flagsAt(cmd, "modifiers"), selectsAt(cmd));
    takes = (count - 1) * 0.1;
  } else if (op == "key") {
    auto code = static_cast<std::uint16_t>(whole(cmd, "code", 0, 127));
    auto repeats = static_cast<int>(whole(cmd, "repeats", 0, 1000, 0));
    userHoldKey(code, flagsAt(cmd, "flags"), repeats);
    takes = keyHoldDuration(repeats);
  } else if (op == "rightClick" || op == "otherClick") {
    Point where{num(cmd, "x", -kCoord, kCoord, pointer_.x), num(cmd, "y", -kCoord, kCoord, pointer_.y)};
    if (op == "rightClick") userRightClick(where, flagsAt(cmd, "modifiers"));
    else userOtherClick(where, flagsAt(cmd, "modifiers"));
  } else if (op == "type") {
    std::u16string text = toUtf16(stringAt(cmd, "text"));
    userType(text);
    takes = static_cast<double>(text.size()) * 0.05;
  } else if (op == "select") {
    auto pid = static_cast<std::int32_t>(whole(cmd, "pid", 0, 2147483647.0, frontPID_));
    AXRange r{whole(cmd, "location", 0, 1e12), whole(cmd, "length", 0, 1e12)};
    if (!userSelect(pid, r)) return failure("no focused text element in application " + std::to_string(pid));
  } else if (op == "copy") {
    userCopy(stringAt(cmd, "text"));
  } else if (op == "front") {
    auto pid = static_cast<std::int32_t>(whole(cmd, "pid", 1, 2147483647.0));
    if (!app(pid)) return failure("no application with pid " + std::to_string(pid));
    // With "after" the answer comes at once and the switch later, e.g. in the middle of a fix.
    if (double after = num(cmd, "after", 0, 3600, 0); after > 0) bringToFrontLater(pid, after);
    else bringToFront(pid);
  } else if (op == "scroll") {
    return scrollOp(cmd);
  } else if (op == "layout") {
    std::string name = stringAt(cmd, "name");
    if (name == "none") keyboards.current = nullptr;
    else if (auto l = SimKeyLayout::named(name)) keyboards.current = l;
    else return failure("unknown layout (us, dvorak, dvorak-qwerty, none)");
  } else if (op == "tapDisable") {
    std::string reason = stringAt(cmd, "reason");
    if (reason != "timeout" && reason != "user") return failure("\"reason\" must be \"timeout\" or \"user\"");
    injectTapDisable(reason == "timeout" ? EventType::TapDisabledByTimeout : EventType::TapDisabledByUserInput);
  } else if (op == "wait") {
    takes = num(cmd, "seconds", 0, 3600);
  } else if (Json answer; liveControlOp(op, cmd, answer)) {
    return answer;
  } else if (auto answer = ui_->controlOp(op, cmd)) {
    return *answer;
  } else {
    return failure("unknown op \"" + op + "\"");
  }
  return ok;
}

void SimDesktop::control(const Json& command, std::function<void(Json)> done) {
  double takes = 0;
  Json answer;
  try {
    answer = controlOp(command, takes);
  } catch (const OpError& e) {
    answer = failure(e.message);
  } catch (const std::invalid_argument& e) {
    answer = failure(e.what());
  } catch (const std::exception& e) {
    answer = failure(e.what());
  }
  if (takes > 0) at(takes, [done = std::move(done), answer] { done(answer); });
  else done(std::move(answer));
}

Json SimDesktop::control(const Json& command) {
  // A timed op answers later (into the slot, which outlives this call); the caller gets the acceptance now.
  auto slot = std::make_shared<std::optional<Json>>();
  control(command, [slot](Json a) { *slot = std::move(a); });
  return slot->value_or(Json{{"ok", true}, {"pending", true}});
}

// ---- The socket ----

struct SimControlServer::State {
  std::atomic<bool> stopping{false};
  int listenFd = -1;
  int wake[2] = {-1, -1};
  std::string path;
  dev_t device = 0;  // of the socket file we placed, so that stop removes only that one
  ino_t inode = 0;
  std::thread acceptor;
  std::mutex mutex;
  struct Connection {
    std::thread thread;
    int fd = -1;
  };
  std::map<std::uint64_t, Connection> live;
  std::vector<std::thread> finished;  // ended, joined by the acceptor or stop
  std::uint64_t nextId = 0;

  // Called by a connection's own thread as it ends: its descriptor is closed now, its thread is
  // joined soon after by someone else.
  void finish(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = live.find(id);
    if (it == live.end()) return;
    ::close(it->second.fd);
    if (it->second.thread.joinable()) finished.push_back(std::move(it->second.thread));
    live.erase(it);
  }
  void joinFinished() {
    std::vector<std::thread> done;
    {
      std::lock_guard<std::mutex> lock(mutex);
      done.swap(finished);
    }
    for (auto& t : done) t.join();
  }
  // Waits `ms` unless stop is asked for first; false when it was.
  bool pause(int ms) {
    pollfd wakeFd{wake[0], POLLIN, 0};
    return ::poll(&wakeFd, 1, ms) == 0 && !stopping;
  }
};

SimControlServer::~SimControlServer() { stop(); }

namespace {

void sendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string answerLine(const Json& answer) {
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

namespace {

std::string parentOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);  // "" for a file in the root folder
}

// Moves the socket at `from` to `to` without ever replacing anything but a socket there.
std::string placeSocket(const std::string& from, const std::string& to) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) return "refusing control socket path " + to + ": it exists and is not a socket";
      ::unlink(to.c_str());  // stale socket of an earlier run
    }
    int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // No such rename on this file system: a hard link never replaces either.
      rc = ::link(from.c_str(), to.c_str());
      if (rc == 0) ::unlink(from.c_str());
    }
    if (rc == 0) return "";
    if (errno != EEXIST) return "control socket " + to + ": " + std::strerror(errno);
  }
  return "control socket " + to + ": the path keeps being taken";
}

}  // namespace

std::string SimControlServer::start(const std::string& path) {
  stop();
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return "control socket path is empty or too long";
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
    return "refusing control socket path " + path + ": it exists and is not a socket";
  // Bound inside a fresh 0700 folder and made 0600 there, so nobody else can connect before the mode
  // is right; only then moved to its place (no process-wide umask change).
  std::string folder = parentOf(path) + "/.norv-control-XXXXXX";
  std::string staging = folder + "/socket";
  if (staging.size() >= sizeof(addr.sun_path)) return "control socket path " + path + ": its folder name is too long";
  if (!::mkdtemp(folder.data())) return "control socket " + path + ": " + std::strerror(errno);
  staging = folder + "/socket";
  auto state = std::make_shared<State>();
  state->path = path;
  state->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string error;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, staging.c_str(), staging.size());
  if (state->listenFd < 0 || ::bind(state->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::chmod(staging.c_str(), 0600) != 0 || ::listen(state->listenFd, 8) != 0 ||
      ::pipe2(state->wake, O_CLOEXEC) != 0) {
    error = std::string("control socket ") + path + ": " + std::strerror(errno);
  } else {
    error = placeSocket(staging, path);
  }
  if (error.empty() && ::lstat(path.c_str(), &st) == 0) {
    state->device = st.st_dev;
    state->inode = st.st_ino;
  }
  ::unlink(staging.c_str());
  ::rmdir(folder.c_str());
  if (!error.empty()) {
    if (state->listenFd >= 0) ::close(state->listenFd);
    for (int fd : state->wake)
      if (fd >= 0) ::close(fd);
    return error;
  }
  state_ = state;
  auto desktop = desktop_;
  EventLoop* loop = &loop_;
  auto serve = [state, desktop, loop](int fd) {
    std::string buffer;
    bool discarding = false;  // inside a line that was too long
    char chunk[4096];
    while (!state->stopping) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (discarding) {
          discarding = false;
          continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        auto command = parseJsonDocument(sanitizeUtf8(line));
        if (!command || !command->is_object()) {
          sendAll(fd, answerLine(failure("bad JSON: expected one JSON object per line")));
          continue;
        }
        auto promise = std::make_shared<std::promise<Json>>();
        auto future = promise->get_future();
        loop->postWorld(0, [desktop, promise, command = std::move(*command)] {
          auto d = desktop.lock();
          if (!d) {
            promise->set_value(failure("the desktop is gone"));
            return;
          }
          d->control(command, [promise](Json answer) { promise->set_value(std::move(answer)); });
        });
        while (!state->stopping && future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        }
        if (state->stopping) break;
        sendAll(fd, answerLine(future.get()));
      }
      if (buffer.size() > kMaxLine) {
        sendAll(fd, answerLine(failure("line longer than 1 MB")));
        buffer.clear();
        discarding = true;
      }
    }
  };
  state->acceptor = std::thread([state, serve] {
    // Out of descriptors (or memory), accept fails while the connection keeps waiting: back off, up
    // to a second, instead of spinning on it; finished connections meanwhile give theirs back.
    int backoffMs = 0;
    for (;;) {
      state->joinFinished();
      pollfd fds[2] = {{state->listenFd, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (state->stopping || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          backoffMs = std::min(1000, std::max(10, backoffMs * 2));
          if (!state->pause(backoffMs)) return;
        }
        continue;
      }
      backoffMs = 0;
      std::lock_guard<std::mutex> lock(state->mutex);
      std::uint64_t id = state->nextId++;
      auto& connection = state->live[id];
      connection.fd = fd;
      connection.thread = std::thread([state, serve, fd, id] {
        serve(fd);
        state->finish(id);
      });
    }
  });
  return "";
}

void SimControlServer::stop() {
  auto state = std::move(state_);
  if (!state) return;
  state->stopping = true;
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(state->wake[1], &byte, 1);
  if (state->acceptor.joinable()) state->acceptor.join();
  std::vector<std::thread> threads;
  {
    // Each connection closes its own descriptor as it ends; here they are only woken.
    std::lock_guard<std::mutex> lock(state->mutex);
    for (auto& [id, connection] : state->live) {
      ::shutdown(connection.fd, SHUT_RDWR);
      threads.push_back(std::move(connection.thread));
    }
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
  state->joinFinished();
  ::close(state->listenFd);
  ::close(state->wake[0]);
  ::close(state->wake[1]);
  struct stat st {};
  if (::lstat(state->path.c_str(), &st) == 0 && st.st_dev == state->device && st.st_ino == state->inode)
    ::unlink(state->path.c_str());
}

}  // namespace norv
