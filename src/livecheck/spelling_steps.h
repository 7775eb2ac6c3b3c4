#pragma once
// The spelling part of a check run: the spell-checker language for a text, the spelling findings of
// one sentence, and the cache step that spells new sentences only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "livecheck/caches.h"
#include "livecheck/records.h"
#include "platform/language_identifier.h"
#include "platform/spell_checker.h"

namespace norv::livecheck {

inline constexpr std::size_t minLanguageDetectionWords = 6;
inline constexpr std::size_t spellingGuesses = 3;

// The checker's current language, unless `text` has at least six words, its dominant language is
// known and differs from the current one (a regional variant of it, "en_GB" for "en", stays): then
// the first available language that is the dominant one or a regional variant of it, if any.
std::string detectSpellingLanguage(std::u16string_view text, const SpellChecker& checker,
                                   const LanguageIdentifier& identifier);

// The misspelled words of `sentence` in order, as "spelling" findings from "spellchecker" with up
// to three guesses.
std::vector<NorvLiveFinding> spellingFindings(std::u16string_view sentence, const std::string& language,
                                              SpellChecker& checker, std::int64_t tag);

struct SpellingCache {
  FindingCache spelling;
  std::optional<std::string> language;  // the language `spelling` was filled with
};

// One check run's step for the spelling cache: emptied when over the limit or when the language
// changes; with `localCheck`, every sentence without an entry is spelled. Returns the updated cache.
SpellingCache checkSpelling(SpellingCache cache, const std::vector<NorvLiveSentence>& sentences,
                            std::u16string_view text, bool localCheck, SpellChecker& checker,
                            const LanguageIdentifier& identifier, std::int64_t tag);

}  // namespace norv::livecheck
