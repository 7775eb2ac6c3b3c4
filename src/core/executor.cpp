#include "core/executor.h"

namespace norv {

ThreadPoolExecutor::~ThreadPoolExecutor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  // Workers may be blocked in a read for ever; they are left to the process's end.
  for (auto& t : threads_) t.detach();
}

void ThreadPoolExecutor::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  if (idle_ < tasks_.size()) {
    threads_.emplace_back([this] { work(); });
  } else {
    ready_.notify_one();
  }
}

void ThreadPoolExecutor::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (stopping_) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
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
