#include "platform/linux/recognizer_module.h"

#include "platform/linux/module_loader.h"

namespace norv {

RecognitionOutcome ModuleRecognizer::recognize(const Image& image) {
  std::call_once(once_, [this] {
    std::string why;
    using Make = TextRecognizer* (*)();
    auto make = reinterpret_cast<Make>(moduleEntry(path_, kRecognizerModuleEntry, why));
    if (!why.empty()) {
      error_ = "text recognizer unavailable: " + why;
      return;
    }
    TextRecognizer* made = make ? make() : nullptr;
    if (!made) {
      error_ = "text recognizer unavailable: " + path_ + " made no recognizer";
      return;
    }
    loaded_.reset(made);
  });
  if (!loaded_) return error_;
  return loaded_->recognize(image);
}

}  // namespace norv
