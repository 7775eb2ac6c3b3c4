// Field text from another application through the live check's value steps: word boundaries (the
// ASCII fast path against ICU), sentences, spelling
// with Aspell (links skipped), language, merge, the shift of issues across an edit, and an assist
// request's context window and its sentence found again. Every range must stay inside its text and
// name the text it claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "core/word_breaks.h"
#include "livecheck/assist_steps.h"
#include "livecheck/issue_shift.h"
#include "livecheck/merge_rules.h"
#include "livecheck/sentence_split.h"
#include "livecheck/spelling_steps.h"
#include "platform/linux/aspell_spell_checker.h"
#include "platform/linux/cld2_language_identifier.h"

namespace {

using namespace norv;

// ASCII bytes stay as they are, so words and links are easy to reach; a byte from 0x80 up starts
// a two-byte UTF-16 unit, so surrogates (lone ones too) are reachable.
std::u16string units(const std::uint8_t* data, std::size_t size) {
  std::u16string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80 || i + 1 == size) {
      out.push_back(data[i]);
    } else {
      out.push_back(static_cast<char16_t>(((data[i] & 0x7F) << 9) | data[i + 1] << 1 | (data[i] & 1)));
      ++i;
    }
  }
  return out;
}

// Aspell, asked for guesses once per input: guesses cost far more than checks and add little here.
class FewGuesses final : public SpellChecker {
 public:
  explicit FewGuesses(SpellChecker& inner) : inner_(inner) {}
  bool guessed = false;
  std::int64_t newDocumentTag() override { return inner_.newDocumentTag(); }
  std::string currentLanguage() const override { return inner_.currentLanguage(); }
  std::vector<std::string> availableLanguages() const override { return inner_.availableLanguages(); }
  std::optional<SpellRange> nextMisspelling(std::u16string_view text, std::int64_t offset, const std::string& language,
                                            std::int64_t tag) override {
    return inner_.nextMisspelling(text, offset, language, tag);
  }
  std::vector<std::u16string> guesses(std::u16string_view text, SpellRange range, const std::string& language,
                                      std::int64_t tag) override {
    if (guessed) return {};
    guessed = true;
    return inner_.guesses(text, range, language, tag);
  }
  void ignoreWord(std::u16string_view word, std::int64_t tag) override { inner_.ignoreWord(word, tag); }

 private:
  SpellChecker& inner_;
};

void check(bool ok) {
  if (!ok) std::abort();
}

bool names(std::u16string_view text, std::int64_t start, std::int64_t end, std::u16string_view original) {
  return start >= 0 && start <= end && end <= static_cast<std::int64_t>(text.size()) &&
         text.substr(start, end - start) == original;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static AspellSpellChecker* checker = new AspellSpellChecker();
  static Cld2LanguageIdentifier identifier;
  if (size < 1) return 0;
  const std::size_t split = data[0] * (size - 1) / 255;
  const std::u16string oldText = units(data + 1, split);
  const std::u16string newText = units(data + 1 + split, size - 1 - split);

  // The ASCII fast path cuts the words ICU cuts, wherever no white space outside ASCII (which
  // separates words on purpose) is in the text.
  bool otherSpace = false;
  for (char16_t c : oldText) otherSpace = otherSpace || (c >= 0x80 && c < 0xD800 && isWhitespaceOrNewline(c));
  if (!otherSpace) check(wordSpans(oldText) == wordSpans(oldText, WordScanner::Mode::IcuOnly));

  const std::vector<NorvLiveSentence> sentences = livecheck::sentenceRanges(oldText);
  std::int64_t after = 0;
  for (const NorvLiveSentence& s : sentences) {
    check(!s.text.empty() && s.range.location >= after);
    check(names(oldText, s.range.location, s.range.end(), s.text));
    after = s.range.end();
  }

  FewGuesses speller(*checker);
  livecheck::SpellingCache cache = livecheck::checkSpelling({}, sentences, oldText, true, speller, identifier, 1);
  for (const NorvLiveSentence& s : sentences)
    for (const NorvLiveFinding& f : cache.spelling.at(s.text)) check(names(s.text, f.start, f.end, f.original));

  const FindingCache none;
  const std::set<std::string> ignored;
  const std::vector<NorvLiveIssue> previous;
  const std::vector<NorvTextRange> locked;
  const std::vector<NorvLiveIssue> issues = livecheck::rebuildIssues(
      {sentences, none, cache.spelling, none, none, false, true, ignored, previous, oldText, locked});
  for (std::size_t i = 0; i < issues.size(); ++i) {
    check(names(oldText, issues[i].start, issues[i].end, issues[i].original));
    check(i == 0 || issues[i - 1].start <= issues[i].start);
  }

  for (const NorvLiveIssue& issue : livecheck::shiftIssues(issues, oldText, newText))
    check(names(newText, issue.start, issue.end, issue.original));

  // An assist request's context is a stretch of the text holding its sentence; the sentence found
  // again in the new text lies inside it with the sentence's length.
  const std::int64_t radius = data[0] % 8;
  for (const NorvLiveSentence& s : sentences) {
    const std::u16string context = livecheck::contextWindow(oldText, s.range, radius);
    check(context.find(s.text) != std::u16string::npos && oldText.find(context) != std::u16string::npos);
    if (auto at = livecheck::findSentence(newText, s.range, s.text))
      check(at->location >= 0 && at->end() <= static_cast<std::int64_t>(newText.size()) && at->length == s.range.length);
  }
  return 0;
}
