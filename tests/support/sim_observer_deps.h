#pragma once
// What an observer on a simulated desktop is given, in tests, benchmarks and fuzzers.
#include "observer/norv_observer.h"
#include "platform/sim/sim_desktop.h"
#include "transfer/html_rtf.h"

namespace norv::testing {

inline ObserverDeps simObserverDeps(EventLoop& loop, Executor& background, SimDesktop& desktop, LineOutput& out,
                                    LineOutput& err) {
  ObserverDeps deps;
  deps.loop = &loop;
  deps.background = &background;
  deps.platform = desktop.platform();
  deps.out = &out;
  deps.err = &err;
  deps.htmlToRtf = htmlToRtf;
  return deps;
}

}  // namespace norv::testing
