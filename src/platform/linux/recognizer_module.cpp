#include "platform/linux/recognizer_module.h"

#include <dlfcn.h>

namespace norv {

RecognitionOutcome ModuleRecognizer::recognize(const Image& image) {
  std::call_once(once_, [this] {
    void* module = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = ::dlerror();
      error_ = "text recognizer unavailable: " + std::string(why ? why : path_);
      return;
    }
    using Make = TextRecognizer* (*)();
    auto make = reinterpret_cast<Make>(::dlsym(module, kRecognizerModuleEntry));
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
