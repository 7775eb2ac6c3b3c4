#pragma once
// Background work. The binary uses threads; tests use a manual executor they step, so that races
// between background results can be played in each order.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norv {

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(std::function<void()> task) = 0;
};

// A global concurrent queue: a task never waits for another, so a thread is added whenever every
// worker is busy (the stdin reader blocks one for ever).
class ThreadPoolExecutor final : public Executor {
 public:
  ThreadPoolExecutor() = default;
  ~ThreadPoolExecutor() override;
  void post(std::function<void()> task) override;

 private:
  // Shared with the workers, so that a worker still busy when the pool goes away stays sound.
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void work(std::shared_ptr<State> state);
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ManualExecutor final : public Executor {
 public:
  void post(std::function<void()> task) override;
  std::size_t pending() const;
  // Runs the task at `index` (0 = oldest); false when there is none.
  bool runAt(std::size_t index);
  bool runNext() { return runAt(0); }
  // Runs tasks, including ones posted meanwhile, until none is left; returns how many ran.
  std::size_t runAll();

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace norv
