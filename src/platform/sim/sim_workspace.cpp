// Workspace, the bundles on disk, screens, and the activation script.
#include <cctype>

#include "platform/sim/sim_desktop.h"

namespace norv {

// ---- Workspace ----

std::optional<RunningApp> SimWorkspace::frontmostApplication() {
  if (d_.frontPID_ == 0) return std::nullopt;
  return runningApplication(d_.frontPID_);
}

std::optional<RunningApp> SimWorkspace::runningApplication(std::int32_t pid) {
  SimApp* a = d_.app(pid);
  if (!a) return std::nullopt;
  RunningApp r;
  r.pid = pid;
  if (!a->bundleID.empty()) r.bundleID = a->bundleID;
  if (!a->bundlePath.empty()) r.bundlePath = a->bundlePath;
  if (!a->name.empty()) r.localizedName = a->name;
  return r;
}

void SimWorkspace::addActivationObserver(ActivationHandler handler) {
  d_.activationHandlers_.push_back(std::move(handler));
}

Workspace::ActivationToken SimWorkspace::observeActivation(ActivationHandler handler) {
  ActivationToken token = d_.nextActivationToken_++;
  d_.tokenActivationHandlers_[token] = std::move(handler);
  return token;
}

void SimWorkspace::removeActivationObserver(ActivationToken token) { d_.tokenActivationHandlers_.erase(token); }

bool SimWorkspace::activate(std::int32_t pid) {
  SimApp* a = d_.app(pid);
  if (!a || !a->activationAccepted) return false;
  if (a->activationDelay <= 0) d_.bringToFront(pid);
  else d_.at(a->activationDelay, [this, pid] { d_.bringToFront(pid); });
  return true;
}

void SimWorkspace::openApplication(const std::string& bundlePath, bool activates, OpenCompletion completion) {
  SimApp* found = nullptr;
  for (auto& [pid, app] : d_.apps_)
    if (!app.bundlePath.empty() && app.bundlePath == bundlePath) found = &app;
  if (!found) {
    d_.at(0, [completion] { completion(false, "no application at that location"); });
    return;
  }
  std::int32_t pid = found->pid;
  bool ok = found->openSucceeds;
  bool front = activates && found->openBringsToFront;
  std::string error = found->openError;
  d_.at(found->openDelay, [this, pid, ok, front, error, completion] {
    if (ok && front) d_.bringToFront(pid);
    completion(ok, ok ? std::string() : error);
  });
}

std::int32_t SimWorkspace::currentPID() { return d_.observerPID; }
std::int32_t SimWorkspace::parentPID() { return d_.hostPID; }

// ---- Files ----

static std::string parentOf(const std::string& path, std::string& name) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    name = path;
    return "";
  }
  name = path.substr(slash + 1);
  return slash == 0 ? "/" : path.substr(0, slash);
}

static std::string normalized(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void SimFileSystem::add(const std::string& raw) {
  std::string path = normalized(raw);
  while (!path.empty() && paths_.insert(path).second) {
    std::string name;
    std::string parent = parentOf(path, name);
    if (parent.empty() || name.empty()) break;
    listings_[parent].push_back(name);
    path = parent;
  }
  // A trailing "/" names an (possibly empty) folder.
  if (raw.size() > 1 && raw.back() == '/') listings_[normalized(raw)];
}

bool SimFileSystem::exists(const std::string& path) { return paths_.count(normalized(path)) > 0; }

std::optional<std::vector<std::string>> SimFileSystem::listDirectory(const std::string& path) {
  auto it = listings_.find(normalized(path));
  if (it == listings_.end()) return std::nullopt;
  return it->second;
}

// ---- Screens ----

std::vector<Rect> SimScreens::screenFrames() {
  std::vector<Rect> out;
  for (auto& s : d_.screens) out.push_back(s.frame);
  return out;
}

std::optional<Rect> SimScreens::mainScreenFrame() {
  if (d_.screens.empty()) return std::nullopt;
  std::size_t i = d_.mainScreenIndex < d_.screens.size() ? d_.mainScreenIndex : 0;
  return d_.screens[i].frame;
}

Point SimScreens::pointerLocation() {
  double height = d_.screens.empty() ? 0 : d_.screens.front().frame.height;
  double originY = d_.screens.empty() ? 0 : d_.screens.front().frame.y;
  return {d_.pointer_.x, originY + height - d_.pointer_.y};
}

// ---- The activation script ----

std::optional<std::int32_t> SimProcessRunner::scriptPID(const std::string& script) {
  static const std::string marker = "unix id is ";
  auto at = script.find(marker);
  if (at == std::string::npos) return std::nullopt;
  at += marker.size();
  std::int64_t value = 0;
  std::size_t digits = 0;
  while (at < script.size() && std::isdigit(static_cast<unsigned char>(script[at])) && digits < 11) {
    value = value * 10 + (script[at++] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 10 || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

ProcessResult SimProcessRunner::run(const std::string& path, const std::vector<std::string>& args,
                                    double timeoutSeconds) {
  if (path != "/usr/bin/osascript") {
    if (inner_) return inner_->run(path, args, timeoutSeconds);
    ProcessResult r;
    r.error = "no process runner for " + path;
    return r;
  }
  std::string script;
  for (auto& a : args) script += a + "\n";
  osascriptRuns.push_back(script);
  ProcessResult r;
  r.launched = true;
  r.exitStatus = 1;
  auto d = desktop_.lock();
  auto pid = scriptPID(script);
  if (d && pid && d->app(*pid)) {
    d->bringToFront(*pid);
    r.exitStatus = 0;
  }
  return r;
}

}  // namespace norv
