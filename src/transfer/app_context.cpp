// Accessibility context: the application engine, web accessibility switch-on, window info, points.
#include "core/text.h"
#include "observer/norv_observer.h"
#include "transfer/app_engine.h"

namespace norv {

namespace NorvAppEngineInfo {

namespace {
std::string joined(const std::string& base, const std::string& rest) {
  if (base.empty() || base.back() == '/') return base + rest;
  return base + "/" + rest;
}
bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix;
}
}  // namespace

NorvAppEngine detect(FileSystem* files, const std::optional<std::string>& bundlePath) {
  if (!files || !bundlePath) return NorvAppEngine::native;
  if (files->exists(joined(*bundlePath, electronFrameworkPath))) return NorvAppEngine::electron;
  std::string frameworks = joined(*bundlePath, frameworksPath);
  auto entries = files->listDirectory(frameworks);
  if (!entries) return NorvAppEngine::native;
  for (const auto& entry : *entries) {
    if (!endsWith(entry, ".framework")) continue;
    auto helpers = files->listDirectory(joined(joined(frameworks, entry), "Helpers"));
    if (!helpers) continue;
    for (const auto& helper : *helpers)
      if (endsWith(helper, rendererHelperSuffix)) return NorvAppEngine::chromium;
  }
  return NorvAppEngine::native;
}

const char* name(NorvAppEngine engine) {
  switch (engine) {
    case NorvAppEngine::electron: return "electron";
    case NorvAppEngine::chromium: return "chromium";
    default: return "native";
  }
}

}  // namespace NorvAppEngineInfo

void NorvObserver::requestChromiumAccessibility(std::int32_t pid, int retries) {
  auto app = platform_.workspace->runningApplication(pid);
  auto engine = NorvAppEngineInfo::detect(platform_.files, app ? app->bundlePath : std::nullopt);
  if (engine != NorvAppEngine::chromium) return;
  double now = loop_.now();
  if (auto it = appContext.chromiumAccessibilityRequestedAt.find(pid);
      it != appContext.chromiumAccessibilityRequestedAt.end() && now - it->second < 3.0)
    return;
  Accessibility& ax = *platform_.accessibility;
  AXElement element = ax.application(pid);
  ax.setMessagingTimeout(element, 0.25f);
  AXValue window;
  AXError error = ax.copyAttribute(element, "AXFocusedWindow", window);
  if (settings.traceAXEnabled)
    logAX("chromium accessibility pid=" + std::to_string(pid) + " window=" + std::to_string(error) +
          " retries=" + std::to_string(retries));
  if (error == AXErr::Success) {
    ax.setAttribute(element, "AXEnhancedUserInterface", AXValue(true));
    appContext.chromiumAccessibilityRequestedAt[pid] = now;
    return;
  }
  if (retries <= 0) return;
  loop_.postDelayed(0.25, [weak = weak_from_this(), pid, retries] {
    if (auto self = weak.lock()) self->requestChromiumAccessibility(pid, retries - 1);
  });
}

std::optional<Json> NorvObserver::currentWindowInfo() {
  std::optional<std::int32_t> pid = appContext.selectionAppPID;
  if (!pid)
    if (auto front = platform_.workspace->frontmostApplication()) pid = front->pid;
  if (!pid) return std::nullopt;
  std::string appName = "unknown";
  if (auto app = platform_.workspace->runningApplication(*pid); app && app->localizedName)
    appName = *app->localizedName;
  std::string title;
  Accessibility& ax = *platform_.accessibility;
  AXValue window;
  if (ax.copyAttribute(ax.application(*pid), "AXMainWindow", window) == AXErr::Success)
    if (AXElement w = window.element())
      if (auto t = stringAttribute(w, "AXTitle")) title = toUtf8(*t);
  return Json{{"appName", appName}, {"appPID", *pid}, {"windowTitle", title}};
}

Point NorvObserver::legacyTopLeftPoint(Point point) {
  if (!platform_.screens) return point;
  std::vector<Rect> frames = platform_.screens->screenFrames();
  std::optional<Rect> reference;
  for (const auto& f : frames)
    if (f.x == 0 && f.y == 0) {
      reference = f;
      break;
    }
  if (!reference) reference = platform_.screens->mainScreenFrame();
  if (!reference && !frames.empty()) reference = frames.front();
  if (!reference) return point;
  return {point.x, reference->y + reference->height - point.y};
}

std::optional<std::u16string> NorvObserver::stringValue(const AXValue& value) { return value.text(); }

std::optional<std::u16string> NorvObserver::stringAttribute(const AXElement& element, const std::string& name) {
  AXValue v;
  if (platform_.accessibility->copyAttribute(element, name, v) != AXErr::Success) return std::nullopt;
  if (const std::u16string* s = v.plainString()) return *s;
  return std::nullopt;
}

void NorvObserver::logAX(const std::string& text) {
  if (settings.debugEnabled && settings.traceAXEnabled) log("AX " + text);
}

}  // namespace norv
