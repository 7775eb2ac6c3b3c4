#pragma once
// A scripted text recognizer for tests; the interface is in platform/text_recognizer.h.
#include <functional>
#include <mutex>

#include "platform/text_recognizer.h"

namespace norv {

// Answers with what the test set; `onRecognize` runs inside the call (to advance a virtual clock,
// or to play a slow recognition).
class FakeTextRecognizer final : public TextRecognizer {
 public:
  void setOutcome(RecognitionOutcome outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = std::move(outcome);
  }
  void setOnRecognize(std::function<void(const Image&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }
  int calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  RecognitionOutcome recognize(const Image& image) override {
    std::function<void(const Image&)> hook;
    RecognitionOutcome outcome;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++calls_;
      hook = hook_;
      outcome = outcome_;
    }
    if (hook) hook(image);
    return outcome;
  }

 private:
  mutable std::mutex mutex_;
  RecognitionOutcome outcome_ = std::vector<TextObservation>{};
  std::function<void(const Image&)> hook_;
  int calls_ = 0;
};

}  // namespace norv
