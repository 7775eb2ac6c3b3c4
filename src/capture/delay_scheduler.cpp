#include "capture/delay_scheduler.h"

#include <vector>

namespace norv {

TimerThreadScheduler::TimerThreadScheduler(Executor& target) : target_(target), thread_([this] { loop(); }) {}

TimerThreadScheduler::~TimerThreadScheduler() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TimerThreadScheduler::postAfter(double seconds, std::function<void()> task) {
  TimeNs ns = durationToNs(seconds);
  if (ns >= kNeverNs) return;  // never due
  auto when = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    due_.emplace(when, std::move(task));
  }
  wake_.notify_all();
}

void TimerThreadScheduler::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    if (std::chrono::steady_clock::now() < first->first) {
      wake_.wait_until(lock, first->first);
      continue;
    }
    auto task = std::move(first->second);
    due_.erase(first);
    lock.unlock();
    target_.post(std::move(task));
    lock.lock();
  }
}

void ManualDelayScheduler::postAfter(double seconds, std::function<void()> task) {
  TimeNs ns = durationToNs(seconds);
  if (ns >= kNeverNs) return;
  std::lock_guard<std::mutex> lock(mutex_);
  due_.emplace(std::make_pair(clock_.nowNs() + ns, order_++), std::move(task));
}

void ManualDelayScheduler::advanceBy(double seconds) {
  const TimeNs end = clock_.nowNs() + durationToNs(seconds);
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto first = due_.begin();
      if (first == due_.end() || first->first.first > end) break;
      clock_.advanceTo(first->first.first);
      task = std::move(first->second);
      due_.erase(first);
    }
    target_.post(std::move(task));
  }
  clock_.advanceTo(end);
}

std::size_t ManualDelayScheduler::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return due_.size();
}

}  // namespace norv
