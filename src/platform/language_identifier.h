#pragma once
// The dominant language of a text.
#include <string>
#include <string_view>

namespace norv {

class LanguageIdentifier {
 public:
  virtual ~LanguageIdentifier() = default;
  // A language code such as "en" or "de"; "und" when the text gives no reliable answer.
  virtual std::string dominantLanguage(std::u16string_view text) const = 0;
};

}  // namespace norv
