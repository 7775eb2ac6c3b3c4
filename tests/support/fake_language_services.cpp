#include "support/fake_language_services.h"

#include "core/text.h"

namespace norv::testing {

namespace {
bool isWordUnit(char16_t c) { return c == u'\'' || c == u'\u2019' || isLetter(c); }
}  // namespace

std::optional<SpellRange> FakeSpellChecker::nextMisspelling(std::u16string_view text, std::int64_t offset,
                                                            const std::string& language, std::int64_t tag) {
  ++checkCalls;
  languagesAsked.push_back(language);
  auto i = static_cast<std::size_t>(std::max<std::int64_t>(offset, 0));
  // A word that began before the offset is not looked at.
  while (i > 0 && i < text.size() && isWordUnit(text[i - 1]) && isWordUnit(text[i])) ++i;
  while (i < text.size()) {
    if (!isWordUnit(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && isWordUnit(text[j])) ++j;
    std::u16string word(text.substr(i, j - i));
    if (misspelled.count(word) && !ignored[tag].count(word))
      return SpellRange{static_cast<std::int64_t>(i), static_cast<std::int64_t>(j - i)};
    i = j;
  }
  return std::nullopt;
}

std::vector<std::u16string> FakeSpellChecker::guesses(std::u16string_view text, SpellRange range, const std::string&,
                                                      std::int64_t) {
  ++guessCalls;
  auto it = misspelled.find(std::u16string(text.substr(range.location, range.length)));
  return it == misspelled.end() ? std::vector<std::u16string>{} : it->second;
}

}  // namespace norv::testing
