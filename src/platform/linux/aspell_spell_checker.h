#pragma once
// SpellChecker over GNU Aspell. Words are cut by core/word_breaks (ICU's word rules, every white
// space separating words); the typographic apostrophes (U+2019, U+2018, U+02BC) are looked up as
// "'" and soft hyphens are dropped. Never looked up: words with digits, letters joined by "_", "."
// or "@" (identifiers, file and host names, "@everyone"), words inside links, e-mail addresses and
// paths. Each dictionary is loaded once per process and shared by every checker; all calls are
// thread-safe.
#include <memory>
#include <string>

#include "platform/spell_checker.h"

namespace norv {

class AspellSpellChecker final : public SpellChecker {
 public:
  // The current language is `preferredLanguage` when a dictionary for it is installed, else "en_US"
  // when installed, else the first installed one ("" with none).
  explicit AspellSpellChecker(const std::string& preferredLanguage = "");
  ~AspellSpellChecker() override;

  std::int64_t newDocumentTag() override;
  std::string currentLanguage() const override;
  std::vector<std::string> availableLanguages() const override;
  std::optional<SpellRange> nextMisspelling(std::u16string_view text, std::int64_t offset, const std::string& language,
                                            std::int64_t tag) override;
  std::vector<std::u16string> guesses(std::u16string_view text, SpellRange range, const std::string& language,
                                      std::int64_t tag) override;
  void ignoreWord(std::u16string_view word, std::int64_t tag) override;

  // Raw dictionary access without word cutting, ignore lists or link rules; for measuring.
  bool checkWord(const std::string& utf8Word, const std::string& language);
  std::vector<std::string> suggestWord(const std::string& utf8Word, const std::string& language);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace norv
