#pragma once
// Runs a task on a background executor once a delay has passed (the capture watchdog). The binary
// uses a timer thread on the real clock; tests move a virtual clock and decide when the task runs.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/clock.h"
#include "core/executor.h"

namespace norv {

class DelayScheduler {
 public:
  virtual ~DelayScheduler() = default;
  // Posts `task` to the scheduler's executor no sooner than `seconds` from now.
  virtual void postAfter(double seconds, std::function<void()> task) = 0;
};

// One timer thread over the steady clock. Tasks not yet due when it is destroyed are dropped.
class TimerThreadScheduler final : public DelayScheduler {
 public:
  explicit TimerThreadScheduler(Executor& target);
  ~TimerThreadScheduler() override;
  void postAfter(double seconds, std::function<void()> task) override;

 private:
  void loop();
  Executor& target_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  bool stopping_ = false;
  std::thread thread_;
};

// Virtual time: `advanceBy` moves the clock and posts every task that has come due, in due order, to
// the executor (a ManualExecutor, which the test then steps).
class ManualDelayScheduler final : public DelayScheduler {
 public:
  ManualDelayScheduler(VirtualClock& clock, Executor& target) : clock_(clock), target_(target) {}
  void postAfter(double seconds, std::function<void()> task) override;
  void advanceBy(double seconds);
  std::size_t pending() const;

 private:
  VirtualClock& clock_;
  Executor& target_;
  mutable std::mutex mutex_;
  std::multimap<std::pair<TimeNs, std::uint64_t>, std::function<void()>> due_;
  std::uint64_t order_ = 0;
};

}  // namespace norv
