#include "support/observer_harness.h"
#include "support/sim_observer_deps.h"

#include <stdexcept>

namespace norv::testing {

void FakeCapture::captureAndRecognize(Rect region, bool includeImage,
                                      std::function<void(CaptureOutcome)> completion) {
  requests.push_back({region, includeImage, std::move(completion)});
}

ObserverHarness::ObserverHarness(std::map<std::string, std::string> env)
    : environment(std::move(env)), desktop(SimDesktop::demo(loop)) {}

void ObserverHarness::start(std::vector<std::string> inputLines) {
  input = std::make_unique<ScriptedLineReader>(std::move(inputLines));
  ObserverDeps deps = simObserverDeps(loop, background, *desktop, out, err);
  if (processes) deps.platform.processes = processes;
  deps.input = input.get();
  deps.environment = environment;
  deps.exitProcess = [this](int status) { exitStatus = status; };
  deps.stopSignal = &stopSignal;
  deps.capture = &capture;
  deps.makeLiveCheck = makeLiveCheck;
  observer = NorvObserver::create(std::move(deps));
}

void ObserverHarness::steps(int n) {
  for (int i = 0; i < n; ++i) observer->step();
}

std::vector<Json> ObserverHarness::outJson() const {
  std::vector<Json> parsed;
  for (const auto& line : out.lines()) {
    auto v = parseJsonLine(line);
    if (!v) throw std::runtime_error("stdout line is not JSON: " + line);
    parsed.push_back(*v);
  }
  return parsed;
}

std::vector<Json> ObserverHarness::errorReports() const {
  std::vector<Json> reports;
  const std::string prefix = "NORV_OBSERVER_ERROR ";
  for (const auto& line : err.lines()) {
    if (line.rfind(prefix, 0) != 0) continue;
    if (auto v = parseJsonLine(line.substr(prefix.size()))) reports.push_back(*v);
  }
  return reports;
}

}  // namespace norv::testing
