#include "platform/linux/unavailable_language_model.h"

namespace norv {

namespace {

// Never reached through the grammar model, which tests availability first; answers like a model
// that is missing, should anything ask anyway.
class MissingSession final : public LanguageModelSession {
 public:
  void prewarm(const std::optional<std::u16string>&) override {}
  void respond(const std::u16string&, const LanguageModelOptions&, LanguageModelCancel,
               std::function<void(LanguageModelResponse)> done) override {
    done({{}, LanguageModelError::AssetsUnavailable});
  }
};

}  // namespace

std::shared_ptr<LanguageModelSession> UnavailableLanguageModel::makeSession(const std::u16string&) {
  return std::make_shared<MissingSession>();
}

}  // namespace norv
