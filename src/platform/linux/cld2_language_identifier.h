#pragma once
// LanguageIdentifier over CLD2 (plain text, no hints): the language whose parts hold the most letters.
#include "platform/language_identifier.h"

namespace norv {

class Cld2LanguageIdentifier final : public LanguageIdentifier {
 public:
  std::string dominantLanguage(std::u16string_view text) const override;
};

}  // namespace norv
