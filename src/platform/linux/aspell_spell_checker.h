#pragma once
// SpellChecker over GNU Aspell. Words are cut by core/word_breaks (ICU's word rules, every white
// space separating words); the typographic apostrophes (U+2019, U+2018, U+02BC) are looked up as
// "'" and soft hyphens are dropped. Never looked up: words with digits, letters joined by "_", "."
// or "@" (identifiers, file and host names, "@everyone"), words inside links, e-mail addresses and
// paths. The dictionaries are those Aspell's configuration names (ASPELL_CONF's dict-dir too). Each
// dictionary is loaded once per process and shared by every checker; all calls are thread-safe.
#include <memory>
#include <string>
#include <vector>

#include "platform/spell_checker.h"

struct AspellConfig;
struct AspellSpeller;

namespace norv {

// How Aspell makes suggestions: its sug-mode, and whether it may split a word in two ("cam pain").
struct AspellSuggestionSettings {
  const char* sugMode;
  bool splits;
};

// Chosen by bench/suggestions.sh (the common-misspellings list): see bench/bench_suggestions.cpp.
inline constexpr AspellSuggestionSettings chosenSuggestionSettings{"normal", false};

void applySuggestionSettings(AspellConfig* config, const AspellSuggestionSettings& settings);

// Up to `max` of the speller's suggestions for the word, best first, leaving out a split guess whose
// pieces are not all real words of at least 3 letters ("spread ed").
std::vector<std::string> aspellGuesses(AspellSpeller* speller, std::string_view utf8Word, std::size_t max);

// The language codes of the installed dictionaries, sorted, each once: those of Aspell's dictionary
// folder, or of the one `aspellConf` (the value of ASPELL_CONF; null for none) names with dict-dir.
std::vector<std::string> installedAspellLanguages(const char* aspellConf);

class AspellSpellChecker final : public SpellChecker {
 public:
  // The current language is `preferredLanguage` when a dictionary for it is installed, else "en_US"
  // when installed, else the first installed one ("" with none).
  explicit AspellSpellChecker(const std::string& preferredLanguage = "");
  ~AspellSpellChecker() override;

  // Lists the installed dictionaries and loads the one a checker made with `preferredLanguage`
  // starts with (milliseconds), so that a first check on another thread finds them ready.
  static void prepare(const std::string& preferredLanguage = "");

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
