#include "livecheck/spelling_steps.h"

#include <algorithm>

#include "livecheck/sentence_split.h"

namespace norv::livecheck {

namespace {

// `language` is `base` or a regional variant of it ("en_GB" for "en").
bool isVariantOf(const std::string& language, const std::string& base) {
  return language == base || (language.size() > base.size() && language.compare(0, base.size(), base) == 0 &&
                              language[base.size()] == '_');
}

}  // namespace

std::string detectSpellingLanguage(std::u16string_view text, const SpellChecker& checker,
                                   const LanguageIdentifier& identifier) {
  std::string current = checker.currentLanguage();
  if (wordCount(text) < minLanguageDetectionWords) return current;
  const std::string dominant = identifier.dominantLanguage(text);
  if (dominant.empty() || dominant == "und") return current;
  if (isVariantOf(current, dominant)) return current;
  for (const std::string& available : checker.availableLanguages())
    if (isVariantOf(available, dominant)) return available;
  return current;
}

std::vector<NorvLiveFinding> spellingFindings(std::u16string_view sentence, const std::string& language,
                                              SpellChecker& checker, std::int64_t tag) {
  std::vector<NorvLiveFinding> findings;
  const auto length = static_cast<std::int64_t>(sentence.size());
  std::int64_t offset = 0;
  while (offset < length) {
    std::optional<SpellRange> range = checker.nextMisspelling(sentence, offset, language, tag);
    // Compared without adding, so that no answer can overflow.
    if (!range || range->location < 0 || range->length < 1 || range->location > length ||
        range->length > length - range->location)
      break;
    std::vector<std::u16string> guesses = checker.guesses(sentence, *range, language, tag);
    if (guesses.size() > spellingGuesses) guesses.resize(spellingGuesses);
    findings.push_back({range->location, range->end(), std::u16string(sentence.substr(range->location, range->length)),
                        std::move(guesses), "spelling", std::nullopt, std::nullopt, "spellchecker"});
    // A checker that answers a range before the offset must not hold the scan in place.
    offset = std::max(range->end(), offset + 1);
  }
  return findings;
}

SpellingCache checkSpelling(SpellingCache cache, const std::vector<NorvLiveSentence>& sentences,
                            std::u16string_view text, bool localCheck, SpellChecker& checker,
                            const LanguageIdentifier& identifier, std::int64_t tag) {
  cache.spelling = withinCacheLimit(std::move(cache.spelling));
  std::string language = detectSpellingLanguage(text, checker, identifier);
  if (cache.language != language) {
    cache.spelling.clear();
    cache.language = language;
  }
  if (!localCheck) return cache;
  for (const NorvLiveSentence& sentence : sentences)
    if (!cache.spelling.count(sentence.text))
      cache.spelling.emplace(sentence.text, spellingFindings(sentence.text, language, checker, tag));
  return cache;
}

}  // namespace norv::livecheck
