// The spelling part of a check run, over the deterministic spell checker and language identifier.
#include <gtest/gtest.h>

#include <cstdint>

#include "livecheck/sentence_split.h"
#include "livecheck/spelling_steps.h"
#include "support/fake_language_services.h"

namespace norv::livecheck {
namespace {

using testing::FakeLanguageIdentifier;
using testing::FakeSpellChecker;

TEST(SpellingLanguage, Table) {
  const std::u16string five = u"eins zwei drei vier f\u00FCnf";
  const std::u16string six = u"eins zwei drei vier f\u00FCnf sechs";
  struct Case {
    const char* name;
    std::u16string text;
    std::string current;
    std::vector<std::string> available;
    std::string dominant;
    std::string language;
  };
  const Case cases[] = {
      {"five words keep the current language", five, "en_US", {"de_DE", "en_US"}, "de", "en_US"},
      {"six words switch to the detected one", six, "en_US", {"de_DE", "en_US"}, "de", "de_DE"},
      {"the first available variant in the checker's order", six, "en", {"de_CH", "de_DE", "en"}, "de", "de_CH"},
      {"a regional variant of the detected language stays", six, "en_GB", {"en_GB", "en_US"}, "en", "en_GB"},
      {"the same language stays", six, "en", {"en", "en_US"}, "en", "en"},
      {"a prefix without \"_\" is no variant", six, "enx", {"en_US", "enx"}, "en", "en_US"},
      {"unsure detection keeps the current language", six, "en_US", {"de_DE", "en_US"}, "und", "en_US"},
      {"no detection keeps the current language", six, "en_US", {"de_DE", "en_US"}, "", "en_US"},
      {"no dictionary for the detected language", six, "en_US", {"de_DE", "en_US"}, "fr", "en_US"},
      {"line breaks separate words too", u"a\nb\nc\nd\ne\nf", "en_US", {"de_DE", "en_US"}, "de", "de_DE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSpellChecker checker;
    checker.current = c.current;
    checker.available = c.available;
    FakeLanguageIdentifier identifier;
    identifier.answer = c.dominant;
    EXPECT_EQ(detectSpellingLanguage(c.text, checker, identifier), c.language);
  }
}

TEST(SpellingLanguage, ShortTextsAreNotDetected) {
  FakeSpellChecker checker;
  FakeLanguageIdentifier identifier;
  detectSpellingLanguage(u"one two three four five", checker, identifier);
  EXPECT_EQ(identifier.calls, 0);
}

TEST(SpellingFindings, WordsGuessesAndOffsets) {
  FakeSpellChecker checker;
  checker.misspelled = {{u"teh", {u"the", u"tea", u"ten", u"Ted", u"tech"}}, {u"wrod", {}}};
  const std::int64_t tag = checker.newDocumentTag();
  std::vector<NorvLiveFinding> found = spellingFindings(u"See teh wrod, teh end.", "en_GB", checker, tag);
  const std::vector<NorvLiveFinding> expected{
      {4, 7, u"teh", {u"the", u"tea", u"ten"}, "spelling", std::nullopt, std::nullopt, "spellchecker"},
      {8, 12, u"wrod", {}, "spelling", std::nullopt, std::nullopt, "spellchecker"},
      {14, 17, u"teh", {u"the", u"tea", u"ten"}, "spelling", std::nullopt, std::nullopt, "spellchecker"},
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(checker.languagesAsked.back(), "en_GB");
}

// A checker whose answers are scripted, to see that odd ranges end the scan.
class ScriptedChecker final : public SpellChecker {
 public:
  std::vector<std::optional<SpellRange>> answers;
  std::size_t next = 0;
  std::int64_t newDocumentTag() override { return 1; }
  std::string currentLanguage() const override { return "en_US"; }
  std::vector<std::string> availableLanguages() const override { return {"en_US"}; }
  std::optional<SpellRange> nextMisspelling(std::u16string_view, std::int64_t, const std::string&,
                                            std::int64_t) override {
    return next < answers.size() ? answers[next++] : std::nullopt;
  }
  std::vector<std::u16string> guesses(std::u16string_view, SpellRange, const std::string&, std::int64_t) override {
    return {};
  }
  void ignoreWord(std::u16string_view, std::int64_t) override {}
};

TEST(SpellingFindings, OddAnswersEndTheScan) {
  struct Case {
    const char* name;
    std::vector<std::optional<SpellRange>> answers;
    std::size_t findings;
  };
  const Case cases[] = {
      {"none", {std::nullopt}, 0},
      {"empty range", {SpellRange{2, 0}}, 0},
      {"past the end", {SpellRange{0, 2}, SpellRange{8, 3}}, 1},
      {"negative location", {SpellRange{-1, 2}}, 0},
      {"ends exactly at the end", {SpellRange{7, 3}}, 1},
      {"a length that would overflow", {SpellRange{2, INT64_MAX}}, 0},
      {"a location past the end", {SpellRange{INT64_MAX, 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedChecker checker;
    checker.answers = c.answers;
    EXPECT_EQ(spellingFindings(u"abc defgh_", "en_US", checker, 1).size(), c.findings);
  }
}

TEST(SpellingFindings, ARangeBeforeTheOffsetDoesNotHoldTheScan) {
  ScriptedChecker checker;
  // The same range again and again: the offset still moves forward, so the scan ends.
  checker.answers.assign(100, SpellRange{0, 1});
  EXPECT_LE(spellingFindings(u"abcdef", "en_US", checker, 1).size(), 6u);
}

struct CheckRun {
  FakeSpellChecker checker;
  FakeLanguageIdentifier identifier;
  std::int64_t tag = checker.newDocumentTag();
  SpellingCache cache;

  void run(const std::u16string& text, bool localCheck = true) {
    cache = checkSpelling(std::move(cache), sentenceRanges(text), text, localCheck, checker, identifier, tag);
  }
};

TEST(CheckSpelling, OnlyNewSentencesAreSpelled) {
  CheckRun r;
  r.checker.misspelled = {{u"teh", {u"the"}}};
  r.run(u"Teh cat. Go teh way. Go teh way.");
  EXPECT_EQ(r.cache.language, "en_US");
  EXPECT_EQ(r.cache.spelling.size(), 2u);
  EXPECT_EQ(r.cache.spelling[u"Go teh way."].size(), 1u);
  EXPECT_TRUE(r.cache.spelling[u"Teh cat."].empty());  // an empty answer is an entry too
  const int calls = r.checker.checkCalls;

  r.run(u"Teh cat. Go teh way. New one here.");
  EXPECT_EQ(r.checker.checkCalls, calls + 1);  // "New one here." only, with no misspelling
  r.run(u"Teh cat. Go teh way. New one here.");
  EXPECT_EQ(r.checker.checkCalls, calls + 1);
  EXPECT_EQ(r.cache.spelling.size(), 3u);  // gone sentences are not removed one by one
}

TEST(CheckSpelling, ALanguageChangeSpellsEverythingAgain) {
  CheckRun r;
  const std::u16string text = u"One two three. Four five six.";
  r.run(text);
  const int calls = r.checker.checkCalls;
  r.checker.available = {"de_CH", "de_DE", "en_US"};
  r.identifier.answer = "de";
  r.run(text);
  EXPECT_EQ(r.cache.language, "de_CH");
  EXPECT_EQ(r.checker.checkCalls, calls + 2);
  EXPECT_EQ(r.checker.languagesAsked.back(), "de_CH");
}

TEST(CheckSpelling, WithoutLocalCheckNothingIsSpelled) {
  CheckRun r;
  r.run(u"Teh cat sat.", false);
  EXPECT_EQ(r.checker.checkCalls, 0);
  EXPECT_TRUE(r.cache.spelling.empty());
  EXPECT_EQ(r.cache.language, "en_US");
}

TEST(CheckSpelling, CacheLimit) {
  for (std::size_t entries : {std::size_t{600}, std::size_t{601}}) {
    SCOPED_TRACE(entries);
    CheckRun r;
    r.cache.language = "en_US";
    for (std::size_t i = 0; i < entries; ++i) r.cache.spelling[u"s" + std::u16string(i + 1, u'x')] = {};
    r.run(u"Fresh one.");
    EXPECT_EQ(r.cache.spelling.size(), entries == 600 ? 601u : 1u);
  }
}

}  // namespace
}  // namespace norv::livecheck
