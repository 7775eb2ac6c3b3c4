// Process shell: start-up in its fixed order, settings from the environment, the stdin reader and
// the main loop.
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "core/text.h"
#include "observer/norv_observer.h"
#include "overlay/norv_live_overlay.h"

namespace norv {

NorvObserver::NorvObserver(ObserverDeps deps)
    : deps_(std::move(deps)), loop_(*deps_.loop), platform_(deps_.platform) {}

std::shared_ptr<NorvObserver> NorvObserver::create(ObserverDeps deps) {
  std::shared_ptr<NorvObserver> observer(new NorvObserver(std::move(deps)));
  observer->start();
  return observer;
}

std::optional<std::string> NorvObserver::env(const std::string& name) const {
  auto it = deps_.environment.find(name);
  if (it == deps_.environment.end()) return std::nullopt;
  return it->second;
}

// A flag is on only when the whole value is the one character "1".
bool NorvObserver::envFlag(const std::string& name) const {
  auto v = env(name);
  return v && *v == "1";
}

void NorvObserver::start() {
  settings.traceAXEnabled = envFlag("NORV_OBSERVER_TRACE_AX");
  settings.debugEnabled = envFlag("NORV_OBSERVER_DEBUG") || settings.traceAXEnabled;
  settings.dragCaptureMode = envFlag("NORV_OBSERVER_DRAG_CAPTURE_MODE");
  settings.dragCaptureSuppressNative = envFlag("NORV_OBSERVER_DRAG_CAPTURE_SUPPRESS_NATIVE");
  auto rawPasses = env("NORV_OBSERVER_PASSES");
  PassList parsed = parsePasses(rawPasses);
  settings.passes = parsed.values;
  auto [bindings, bindingSource] = parseHotkeyBindings(env("NORV_OBSERVER_SHORTCUTS"));
  hotkeys.bindings = std::move(bindings);
  if (settings.debugEnabled) {
    log("init passes=" + describePasses(settings.passes) + " source=" + (rawPasses ? *rawPasses : "default") +
        (parsed.usedDefault ? " (invalid, using default)" : ""));
    log("init hotkeys count=" + std::to_string(hotkeys.bindings.size()) + " source=" + bindingSource);
  }
  setupEventTap();
  setupAXObserver();
  listenForProcessedText();
  if (settings.dragCaptureMode) warmUpRecognizer();
}

namespace {

locale_t posixLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

// One piece of the pass list, read in full as strtod reads it in the POSIX locale.
std::optional<double> readPassValue(const std::string& piece) {
  if (piece.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double v = strtod_l(piece.c_str(), &end, posixLocale());
  if (end != piece.c_str() + piece.size()) return std::nullopt;
  if (errno == ERANGE && (std::isinf(v) || v == 0)) return std::nullopt;
  return v;
}

}  // namespace

NorvObserver::PassList NorvObserver::parsePasses(const std::optional<std::string>& raw) {
  const PassList fallback{{0.0}, false};
  if (!raw) return fallback;
  if (trimWhitespaceAndNewlines(*raw).empty()) return fallback;
  std::vector<double> values;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = raw->find(',', start);
    std::string piece = raw->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) {
      auto v = readPassValue(trimWhitespaceAndNewlines(piece));
      if (!v) return {{0.0}, true};
      values.push_back(*v);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.empty()) return {{0.0}, true};
  return {values, false};
}

std::string NorvObserver::describePasses(const std::vector<double>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    double v = values[i];
    if (std::isnan(v)) {
      out += "nan";
    } else if (std::isinf(v)) {
      out += v < 0 ? "-inf" : "inf";
    } else {
      std::string s = formatShortestDouble(v);
      if (s.find_first_of(".e") == std::string::npos) s += ".0";
      out += s;
    }
  }
  return out + "]";
}

void NorvObserver::setupAXObserver() {
  shell.accessibilityTrusted = platform_.accessibility->isProcessTrusted();
  if (!shell.accessibilityTrusted) {
    reportObserverError("ACCESSIBILITY_PERMISSION_MISSING",
                        "accessibility permission missing; enable Accessibility for Norv");
    log("accessibility permission missing");
    return;
  }
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  platform_.workspace->addActivationObserver([weak](const std::optional<RunningApp>& app) {
    if (auto self = weak.lock()) self->handleAppActivation(app);
  });
  auto front = platform_.workspace->frontmostApplication();
  if (!front) return;
  requestChromiumAccessibility(front->pid, 12);
  std::shared_ptr<AXObserver> axObserver;
  AXError err = platform_.accessibility->createObserver(
      front->pid, [](const AXElement&, const std::string&) {}, axObserver);
  if (err == AXErr::Success && axObserver) {
    // The main loop keeps the source alive, as the run loop would.
    axObserver->addToMainLoop();
    startupAXObserver_ = axObserver;
    log("AX observer created pid=" + std::to_string(front->pid));
  } else {
    reportObserverError("AX_OBSERVER_CREATE_FAILED", "failed to create AX observer; check Accessibility permissions",
                        "error", Json{{"pid", front->pid}});
  }
}

void NorvObserver::handleAppActivation(const std::optional<RunningApp>& app) {
  if (!app) return;
  requestChromiumAccessibility(app->pid, 12);
}

void NorvObserver::step() {
  checkStopSignal();
  if (NorvLiveOverlay::pumpsEvents()) {
    if (auto event = loop_.runUntilAppEvent(0.1)) {
      if (event->dispatch) event->dispatch();
    }
    return;
  }
  loop_.runFor(0.1);
}

void NorvObserver::run() {
  for (;;) step();
}

}  // namespace norv
