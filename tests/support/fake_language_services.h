#pragma once
// Deterministic stand-ins for the spell checker and the language identifier: a word list decides
// what is misspelled, and every call is counted.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/language_identifier.h"
#include "platform/spell_checker.h"

namespace norv::testing {

class FakeSpellChecker final : public SpellChecker {
 public:
  // Words are runs of letters and apostrophes; a word listed here is misspelled, with its guesses.
  std::map<std::u16string, std::vector<std::u16string>> misspelled;
  std::string current = "en_US";
  std::vector<std::string> available{"en_GB", "en_US"};

  int checkCalls = 0;  // nextMisspelling
  int guessCalls = 0;
  std::vector<std::string> languagesAsked;  // the language of every nextMisspelling call
  std::map<std::int64_t, std::set<std::u16string>> ignored;

  std::int64_t newDocumentTag() override { return nextTag++; }
  std::string currentLanguage() const override { return current; }
  std::vector<std::string> availableLanguages() const override { return available; }
  std::optional<SpellRange> nextMisspelling(std::u16string_view text, std::int64_t offset, const std::string& language,
                                            std::int64_t tag) override;
  std::vector<std::u16string> guesses(std::u16string_view text, SpellRange range, const std::string& language,
                                      std::int64_t tag) override;
  void ignoreWord(std::u16string_view word, std::int64_t tag) override { ignored[tag].insert(std::u16string(word)); }

 private:
  std::int64_t nextTag = 1;
};

class FakeLanguageIdentifier final : public LanguageIdentifier {
 public:
  std::string answer = "und";
  mutable int calls = 0;
  std::string dominantLanguage(std::u16string_view) const override {
    ++calls;
    return answer;
  }
};

}  // namespace norv::testing
