// The standard-input reader: lines go to the main loop in order, but only so many wait there at a
// time. Past that the reader stops reading, so the pipe fills and holds the host back; nothing is
// lost. Lines over the reader's limit arrive as their length only and are refused.
#include <mutex>
#include <utility>

#include "observer/norv_observer.h"

namespace norv {

namespace {

constexpr std::size_t kMaxWaitingLines = 1024;
constexpr std::size_t kMaxWaitingBytes = std::size_t{16} << 20;

class InputPump : public std::enable_shared_from_this<InputPump> {
 public:
  InputPump(std::weak_ptr<NorvObserver> observer, EventLoop* loop, LineReader* input, Executor* background,
            std::function<void(int)> exitProcess, std::function<void()> prepareLiveCheck)
      : observer_(std::move(observer)),
        loop_(loop),
        input_(input),
        background_(background),
        exitProcess_(std::move(exitProcess)),
        prepareLiveCheck_(std::move(prepareLiveCheck)) {}

  // On a background thread, until end of input or until enough lines wait.
  void read() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines_ >= kMaxWaitingLines || bytes_ >= kMaxWaitingBytes) {
          paused_ = true;  // the main loop posts read() again once it has caught up
          return;
        }
      }
      auto line = input_->readLine();
      if (!line) break;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++lines_;
        bytes_ += line->text.size();
      }
      // Every live-check type starts with the command's own; a line that merely holds it (a paste)
      // only loads what a later command might use.
      const bool liveCheck =
          prepareLiveCheck_ && line->text.find(NorvLiveCheckTypes::commandType) != std::string::npos;
      loop_->post([self = shared_from_this(), line = std::move(*line)] { self->handle(line); });
      if (liveCheck) std::exchange(prepareLiveCheck_, nullptr)();
    }
    // End of input: the exit waits behind every line already handed over.
    loop_->post([weak = observer_, exitProcess = exitProcess_] {
      if (auto self = weak.lock()) {
        self->requestExit();
      } else if (exitProcess) {
        exitProcess(0);
      }
    });
  }

 private:
  // On the main loop.
  void handle(const InputLine& line) {
    if (auto observer = observer_.lock()) {
      if (line.refusedBytes > 0) observer->refuseLongInputLine(line.refusedBytes);
      else observer->handleIncomingText(line.text);
    }
    bool resume = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --lines_;
      bytes_ -= line.text.size();
      if (paused_ && lines_ <= kMaxWaitingLines / 2 && bytes_ <= kMaxWaitingBytes / 2) {
        paused_ = false;
        resume = true;
      }
    }
    if (resume) background_->post([self = shared_from_this()] { self->read(); });
  }

  std::weak_ptr<NorvObserver> observer_;
  EventLoop* loop_;
  LineReader* input_;
  Executor* background_;
  std::function<void(int)> exitProcess_;
  std::function<void()> prepareLiveCheck_;  // reader's thread only; emptied once called
  std::mutex mutex_;
  std::size_t lines_ = 0;  // handed to the main loop, not yet handled
  std::size_t bytes_ = 0;
  bool paused_ = false;
};

}  // namespace

void NorvObserver::listenForProcessedText() {
  if (!deps_.input || !deps_.background) return;
  auto pump = std::make_shared<InputPump>(weak_from_this(), deps_.loop, deps_.input, deps_.background,
                                          deps_.exitProcess, deps_.prepareLiveCheck);
  deps_.background->post([pump] { pump->read(); });
}

void NorvObserver::refuseLongInputLine(std::uint64_t bytes) {
  reportObserverError("INPUT_LINE_TOO_LONG",
                      "input line longer than " + std::to_string(kMaxInputLineBytes) + " bytes refused; nothing pasted",
                      "error", Json{{"bytes", bytes}, {"limitBytes", kMaxInputLineBytes}});
}

void NorvObserver::refuseDeepInputLine(const std::string& type, std::uint64_t bytes) {
  reportObserverError("INPUT_LINE_TOO_DEEP",
                      "command nested deeper than " + std::to_string(kMaxJsonDepth) + " levels refused; nothing pasted",
                      "error", Json{{"type", type}, {"bytes", bytes}, {"limitDepth", kMaxJsonDepth}});
}

}  // namespace norv
