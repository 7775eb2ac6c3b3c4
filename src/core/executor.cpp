#include "core/executor.h"

namespace norv {

ThreadPoolExecutor::~ThreadPoolExecutor() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->ready.notify_all();
}

void ThreadPoolExecutor::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->tasks.push_back(std::move(task));
  if (state_->idle < state_->tasks.size()) {
    // Workers may block for ever (the stdin reader); they end with the process.
    std::thread(work, state_).detach();
  } else {
    state_->ready.notify_one();
  }
}

void ThreadPoolExecutor::work(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    ++state->idle;
    state->ready.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
    --state->idle;
    if (state->stopping) return;
    auto task = std::move(state->tasks.front());
    state->tasks.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void ManualExecutor::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::size_t ManualExecutor::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

bool ManualExecutor::runAt(std::size_t index) {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= tasks_.size()) return false;
    task = std::move(tasks_[index]);
    tasks_.erase(tasks_.begin() + static_cast<long>(index));
  }
  task();
  return true;
}

std::size_t ManualExecutor::runAll() {
  std::size_t n = 0;
  while (runNext()) ++n;
  return n;
}

}  // namespace norv
