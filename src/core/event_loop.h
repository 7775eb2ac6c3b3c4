#pragma once
// The main loop: one thread runs the observer's work (main queue, delayed items, timers, callbacks of
// the platform) and the simulated desktop's reactions, on one clock, as two schedules.
//
// A blocking sleep of the main thread (`sleep`, `sleepUntil`) lets time pass and runs the desktop's
// schedule only; the observer's work waits for the next loop step. In virtual time, time moves only
// when the loop or a sleep moves it; in real time, the loop waits on a condition variable.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <vector>

#include "core/clock.h"

namespace norv {

// A scheduled item that can be cancelled before it runs. Cancelling from inside the item is harmless.
class WorkItem {
 public:
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }
  bool hasRun() const { return ran_.load(); }

 private:
  friend class EventLoop;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> ran_{false};
};
using WorkHandle = std::shared_ptr<WorkItem>;

// A one-shot or repeating timer; `invalidate` stops every future fire.
class Timer {
 public:
  void invalidate() { valid_.store(false); }
  bool isValid() const { return valid_.load(); }
  double interval() const { return nsToSeconds(intervalNs_); }

 private:
  friend class EventLoop;
  std::atomic<bool> valid_{true};
  TimeNs intervalNs_ = 0;
  bool repeats_ = false;
};
using TimerHandle = std::shared_ptr<Timer>;

// An application event of the overlay's windows; dispatching runs its handler.
struct AppEvent {
  int kind = 0;
  std::function<void()> dispatch;
};

class EventLoop {
 public:
  EventLoop(Clock& clock, bool virtualTime);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  const Clock& clock() const { return clock_; }
  bool isVirtual() const { return virtual_; }
  double now() const { return clock_.now(); }
  TimeNs nowNs() const { return clock_.nowNs(); }
  double unixSeconds() const { return clock_.unixSeconds(); }

  // Observer schedule. All posting is safe from any thread.
  // Main queue: FIFO, runs in a later loop step, never inside the call.
  void post(std::function<void()> fn);
  // Delayed item. NaN and negative delays run as 0; an infinite delay never fires.
  WorkHandle postDelayed(double seconds, std::function<void()> fn);
  // Timer firing after `interval`, then every `interval` while it repeats and stays valid.
  TimerHandle scheduleTimer(double interval, bool repeats, std::function<void()> fn);

  // Desktop schedule: runs in loop steps and during blocking sleeps.
  WorkHandle postWorld(double seconds, std::function<void()> fn);

  // One main-loop step: serve both schedules for `seconds`.
  void runFor(double seconds);
  // Serve both schedules until an application event is queued or `seconds` pass; takes the event.
  std::optional<AppEvent> runUntilAppEvent(double seconds);
  void postAppEvent(AppEvent event);

  // Blocking sleep of the main thread: time passes, the desktop acts, no observer work runs.
  void sleep(double seconds);
  // Sleeps in steps of `poll` seconds until `done()` or the time-out; returns done().
  bool sleepUntil(double timeoutSeconds, double poll, const std::function<bool()>& done);

  // Test helper: run steps until nothing of either schedule is due within `maxSeconds`.
  void runUntilIdle(double maxSeconds = 600);
  // Number of observer items waiting (main queue, delayed, timers).
  std::size_t pendingObserverItems() const;
  // Test hook: called as each observer item begins (true) and ends (false), on the loop's thread.
  std::function<void(bool begins)> observerItemWatch;

 private:
  struct Entry {
    TimeNs due;
    std::uint64_t order;
    std::function<void()> fn;
    WorkHandle item;
    TimerHandle timer;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
  };
  using Heap = std::priority_queue<Entry, std::vector<Entry>, Later>;

  void push(Heap& heap, Entry entry);
  // Runs items of the chosen schedules until `deadline`; stops early when `stop()` says so.
  void serve(TimeNs deadline, bool observerToo, const std::function<bool()>& stop);
  void runEntry(Entry& entry, bool observer);
  void runItem(Entry& entry, bool observer);

  Clock& clock_;
  VirtualClock* virtualClock_ = nullptr;
  bool virtual_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Heap observer_;
  Heap world_;
  std::deque<AppEvent> appEvents_;
  std::uint64_t nextOrder_ = 0;
};

}  // namespace norv
