#pragma once
// Spell checking of other applications' text. Offsets and ranges are UTF-16 code units of the text
// handed in; languages are dictionary names such as "en_US". Ignored words are kept per document
// tag, so that one engine's choices do not leak into another's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norv {

struct SpellRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  std::int64_t end() const { return location + length; }
  bool operator==(const SpellRange&) const = default;
};

class SpellChecker {
 public:
  virtual ~SpellChecker() = default;
  // A tag no other caller of this checker has.
  virtual std::int64_t newDocumentTag() = 0;
  // The language used unless the text's own language says otherwise.
  virtual std::string currentLanguage() const = 0;
  // The installed dictionaries, in a fixed order.
  virtual std::vector<std::string> availableLanguages() const = 0;
  // The first misspelled word that begins at or after `offset`, without wrapping; none when there is
  // none. Links and e-mail addresses are never misspelled.
  virtual std::optional<SpellRange> nextMisspelling(std::u16string_view text, std::int64_t offset,
                                                    const std::string& language, std::int64_t tag) = 0;
  // Replacements for the word at `range` of `text`, best first, at most `maxGuesses`.
  static constexpr std::size_t maxGuesses = 3;
  virtual std::vector<std::u16string> guesses(std::u16string_view text, SpellRange range, const std::string& language,
                                              std::int64_t tag) = 0;
  // `word` is not reported again under `tag`.
  virtual void ignoreWord(std::u16string_view word, std::int64_t tag) = 0;
};

}  // namespace norv
