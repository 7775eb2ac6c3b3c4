// Entry point: the observer on the simulated desktop, in real time.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/executor.h"
#include "core/io.h"
#include "observer/norv_observer.h"
#include "platform/sim/sim_desktop.h"

extern char** environ;

namespace {

std::map<std::string, std::string> readEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

}  // namespace

int main() {
  // A host that goes away must not kill us mid-write; failed writes are dropped.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace norv;
  static RealClock clock;
  static EventLoop loop(clock, false);
  static ThreadPoolExecutor background;
  static FdOutput out(STDOUT_FILENO);
  static FdOutput err(STDERR_FILENO);
  static FdLineReader input(STDIN_FILENO);

  std::string error;
  auto desktop = SimDesktop::fromEnvironment(loop, error);
  if (!desktop) {
    err.write("norv-observer: desktop description: " + error + "\n");
    return 2;
  }
  auto environment = readEnvironment();
  std::shared_ptr<SimControlServer> control;
  if (auto it = environment.find("NORV_OBSERVER_CONTROL"); it != environment.end() && !it->second.empty()) {
    control = std::make_shared<SimControlServer>(desktop, loop);
    std::string why = control->start(it->second);
    if (!why.empty()) {
      err.write("norv-observer: control channel: " + why + "\n");
      return 2;
    }
  }

  ObserverDeps deps;
  deps.loop = &loop;
  deps.background = &background;
  deps.platform = desktop->platform();
  deps.out = &out;
  deps.err = &err;
  deps.input = &input;
  deps.environment = std::move(environment);
  // Ends at once: the reader thread may still be blocked, and no destructor should race it.
  deps.exitProcess = [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);
  };
  auto observer = NorvObserver::create(std::move(deps));
  observer->run();
}
