#pragma once
// The text recognizer: per recognized line, a box normalized to the image with a bottom-left origin,
// and the best candidate (absent when there is none).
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

}  // namespace norv
