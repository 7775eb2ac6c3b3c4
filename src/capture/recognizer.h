#pragma once
// The text recognizer as screen capture consumes it: per recognized line, a box normalized to the
// image with a bottom-left origin, and the best candidate (absent when there is none).
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"

namespace norv {

struct TextCandidate {
  std::string text;
  float confidence = 0;  // 0...1
};

struct TextObservation {
  Rect boundingBox;  // normalized, bottom-left origin
  std::optional<TextCandidate> best;
};

// The observations in the recognizer's order, or the description of its failure.
using RecognitionOutcome = std::variant<std::vector<TextObservation>, std::string>;

// Safe to call from several threads at once; reports failures as values, never by exception.
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  virtual RecognitionOutcome recognize(const Image& image) = 0;
};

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
