#pragma once
// The dominant language of a text.
#include <string>
#include <string_view>

namespace norv {

class LanguageIdentifier {
 public:
  virtual ~LanguageIdentifier() = default;
  // A language code such as "en" or "de": the language holding the largest share of the text's
  // letters; "und" when no language is found.
  virtual std::string dominantLanguage(std::u16string_view text) const = 0;
};

}  // namespace norv
