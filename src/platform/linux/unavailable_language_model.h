#pragma once
// Linux has no system language model: requests are answered "unavailable" before they start.
#include "platform/language_model.h"

namespace norv {

class UnavailableLanguageModel final : public LanguageModel {
 public:
  bool isSupported() override { return false; }
  bool isAvailable() override { return false; }
  std::shared_ptr<LanguageModelSession> makeSession(const std::u16string& instructions) override;
};

}  // namespace norv
