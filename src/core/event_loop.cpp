#include "core/event_loop.h"

#include <algorithm>

namespace norv {

EventLoop::EventLoop(Clock& clock, bool virtualTime) : clock_(clock), virtual_(virtualTime) {
  if (virtual_) virtualClock_ = dynamic_cast<VirtualClock*>(&clock);
}

void EventLoop::push(Heap& heap, Entry entry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry.order = nextOrder_++;
    heap.push(std::move(entry));
  }
  wake_.notify_all();
}

static TimeNs dueAfter(TimeNs now, double seconds) {
  TimeNs d = durationToNs(seconds);
  if (d >= kNeverNs) return kNeverNs;
  return now + d;
}

void EventLoop::post(std::function<void()> fn) {
  push(observer_, Entry{nowNs(), 0, std::move(fn), nullptr, nullptr});
}

WorkHandle EventLoop::postDelayed(double seconds, std::function<void()> fn) {
  auto item = std::make_shared<WorkItem>();
  push(observer_, Entry{dueAfter(nowNs(), seconds), 0, std::move(fn), item, nullptr});
  return item;
}

TimerHandle EventLoop::scheduleTimer(double interval, bool repeats, std::function<void()> fn) {
  auto timer = std::make_shared<Timer>();
  // A zero interval would spin at one instant; the platform clamps it the same way.
  timer->intervalNs_ = std::max<TimeNs>(durationToNs(interval), 100'000);
  timer->repeats_ = repeats;
  TimeNs due = timer->intervalNs_ >= kNeverNs ? kNeverNs : nowNs() + timer->intervalNs_;
  push(observer_, Entry{due, 0, std::move(fn), nullptr, timer});
  return timer;
}

WorkHandle EventLoop::postWorld(double seconds, std::function<void()> fn) {
  auto item = std::make_shared<WorkItem>();
  push(world_, Entry{dueAfter(nowNs(), seconds), 0, std::move(fn), item, nullptr});
  return item;
}

void EventLoop::postAppEvent(AppEvent event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appEvents_.push_back(std::move(event));
  }
  wake_.notify_all();
}

void EventLoop::runEntry(Entry& entry, bool observer) {
  if (observer && observerItemWatch) {
    observerItemWatch(true);
    runItem(entry, observer);
    observerItemWatch(false);
    return;
  }
  runItem(entry, observer);
}

void EventLoop::runItem(Entry& entry, bool observer) {
  if (entry.item) {
    if (entry.item->isCancelled()) return;
    entry.item->ran_.store(true);
  }
  if (entry.timer) {
    if (!entry.timer->isValid()) return;
    if (!entry.timer->repeats_) entry.timer->invalidate();
    auto fn = entry.fn;  // the timer may be invalidated or rescheduled from inside
    fn();
    if (entry.timer->isValid() && entry.timer->repeats_) {
      TimeNs next = entry.due + entry.timer->intervalNs_;
      TimeNs now = nowNs();
      if (next <= now) {
        // Missed fires are skipped, as a run-loop timer does.
        TimeNs missed = (now - entry.due) / entry.timer->intervalNs_ + 1;
        next = entry.due + missed * entry.timer->intervalNs_;
      }
      push(observer ? observer_ : world_, Entry{next, 0, std::move(entry.fn), nullptr, entry.timer});
    }
    return;
  }
  entry.fn();
}

void EventLoop::serve(TimeNs deadline, bool observerToo, const std::function<bool()>& stop) {
  for (;;) {
    if (stop && stop()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    Heap* heap = nullptr;
    if (!world_.empty()) heap = &world_;
    if (observerToo && !observer_.empty()) {
      if (!heap || Later{}(world_.top(), observer_.top())) heap = &observer_;
    }
    TimeNs now = clock_.nowNs();
    TimeNs nextDue = heap ? heap->top().due : kNeverNs;
    if (nextDue <= now) {
      // Moved out, not copied: a posted task may hold a long input line. The heap orders by due time
      // and sequence only, which the move leaves in place for pop().
      Entry entry = std::move(const_cast<Entry&>(heap->top()));
      heap->pop();
      lock.unlock();
      runEntry(entry, heap == &observer_);
      continue;
    }
    if (now >= deadline) return;
    TimeNs until = std::min(nextDue, deadline);
    if (virtual_) {
      if (virtualClock_) virtualClock_->advanceTo(until);
      continue;
    }
    bool appWaiting = !appEvents_.empty();
    if (appWaiting && stop) continue;
    wake_.wait_for(lock, std::chrono::nanoseconds(until - now));
  }
}

void EventLoop::runFor(double seconds) {
  TimeNs deadline = dueAfter(nowNs(), seconds);
  serve(deadline, true, nullptr);
}

std::optional<AppEvent> EventLoop::runUntilAppEvent(double seconds) {
  TimeNs deadline = dueAfter(nowNs(), seconds);
  auto hasEvent = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return !appEvents_.empty();
  };
  serve(deadline, true, hasEvent);
  std::lock_guard<std::mutex> lock(mutex_);
  if (appEvents_.empty()) return std::nullopt;
  AppEvent event = std::move(appEvents_.front());
  appEvents_.pop_front();
  return event;
}

void EventLoop::sleep(double seconds) {
  TimeNs deadline = dueAfter(nowNs(), seconds);
  serve(deadline, false, nullptr);
}

bool EventLoop::sleepUntil(double timeoutSeconds, double poll, const std::function<bool()>& done) {
  TimeNs deadline = dueAfter(nowNs(), timeoutSeconds);
  for (;;) {
    if (done()) return true;
    if (nowNs() >= deadline) return false;
    TimeNs step = std::min(deadline - nowNs(), std::max<TimeNs>(durationToNs(poll), 1));
    serve(nowNs() + step, false, nullptr);
  }
}

void EventLoop::runUntilIdle(double maxSeconds) {
  TimeNs limit = dueAfter(nowNs(), maxSeconds);
  for (;;) {
    TimeNs next;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      next = kNeverNs;
      if (!world_.empty()) next = std::min(next, world_.top().due);
      if (!observer_.empty()) next = std::min(next, observer_.top().due);
    }
    if (next > limit) return;
    serve(std::max(next, nowNs()), true, nullptr);
  }
}

std::size_t EventLoop::pendingObserverItems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return observer_.size();
}

}  // namespace norv
