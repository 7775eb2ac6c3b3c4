#pragma once
// A text recognizer loaded from a module on first use. The recognition engine's library brings some
// fifty more with it; mapping and relocating them at start-up cost more than everything else before
// the first answer, and most runs never recognize anything.
#include <memory>
#include <mutex>
#include <string>

#include "platform/text_recognizer.h"

namespace norv {

// The function a recognizer module exports: a new recognizer, or null.
inline constexpr const char* kRecognizerModuleEntry = "norv_make_text_recognizer";

class ModuleRecognizer final : public TextRecognizer {
 public:
  explicit ModuleRecognizer(std::string modulePath) : path_(std::move(modulePath)) {}
  // The first call loads the module (once, whichever thread comes first); when it cannot be loaded,
  // every call fails with the reason.
  RecognitionOutcome recognize(const Image& image) override;

 private:
  std::string path_;
  std::once_flag once_;
  std::unique_ptr<TextRecognizer> loaded_;  // the module is never unloaded, so its code outlives this
  std::string error_;
};

}  // namespace norv
