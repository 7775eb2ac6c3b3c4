#pragma once
// Running applications, the front application, activation, and reading other applications' bundles.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norv {

struct RunningApp {
  std::int32_t pid = 0;
  std::optional<std::string> bundleID;
  std::optional<std::string> bundlePath;  // the bundle's location on disk
  std::optional<std::string> localizedName;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual std::optional<RunningApp> frontmostApplication() = 0;
  virtual std::optional<RunningApp> runningApplication(std::int32_t pid) = 0;
  // The did-activate-application notification, delivered on the main loop; never removed.
  using ActivationHandler = std::function<void(const std::optional<RunningApp>& app)>;
  virtual void addActivationObserver(ActivationHandler handler) = 0;
  // The same notification for an observer that goes away again: after the removal nothing more is
  // delivered to it, not even a notification already on its way.
  using ActivationToken = std::uint64_t;
  virtual ActivationToken observeActivation(ActivationHandler handler) = 0;
  virtual void removeActivationObserver(ActivationToken token) = 0;
  // Activates with the all-windows and ignoring-other-applications options; false when refused.
  virtual bool activate(std::int32_t pid) = 0;
  // The open-application call (reopen through the launch services); the completion may come on any thread.
  using OpenCompletion = std::function<void(bool ok, const std::string& error)>;
  virtual void openApplication(const std::string& bundlePath, bool activates, OpenCompletion completion) = 0;
  virtual std::int32_t currentPID() = 0;
  virtual std::int32_t parentPID() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool exists(const std::string& path) = 0;
  virtual std::optional<std::vector<std::string>> listDirectory(const std::string& path) = 0;
};

}  // namespace norv
