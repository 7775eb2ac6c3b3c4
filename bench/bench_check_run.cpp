// A check run over a fresh 20,000-unit English text with about 1% misspelled words, beside raw
// Aspell on the same words (its floor), in one run. The text is plain ASCII; BM_InterleavedRatios/1
// and the other "/1" runs use the same kind of text as typed with typographic quotes and apostrophes
// ("“It’s late”"), so that about one word in eight holds a non-ASCII character. Divide for the ratios:
//   BM_SpellingWithoutGuesses / BM_RawAspellCheck                 the checking, goal <= 1.5
//   BM_CheckRun / (BM_RawAspellCheck + BM_RawAspellSuggest)       the whole run, goal <= 1.5
// BM_InterleavedRatios times the subjects and their floors one after the other in each iteration,
// in thread CPU time, and reports the ratios as counters, so that load on the machine weighs on
// both alike. Its
// "checkingVsDocument" ratio takes Aspell's own document checker over the same text as the floor:
// raw Aspell that also cuts the words itself.
// BM_CheckRunAgain runs over the unchanged text: its "spellCalls" counter must be 0.
// The parts of a run (sentence split, language of the whole text, ICU word breaks alone) and the
// cost of one CLD2 detection and of one Aspell check and suggestion per word are measured too.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <aspell.h>
#include <unicode/brkiter.h>

#include "core/text.h"
#include "livecheck/merge_rules.h"
#include "livecheck/sentence_split.h"
#include "livecheck/spelling_steps.h"
#include "platform/linux/aspell_spell_checker.h"
#include "platform/linux/cld2_language_identifier.h"

namespace {

using namespace norv;

// Forwards to Aspell, counting calls; without guesses it checks only.
class CountingChecker final : public SpellChecker {
 public:
  explicit CountingChecker(AspellSpellChecker& inner, bool withGuesses) : inner_(inner), withGuesses_(withGuesses) {}
  std::int64_t calls = 0;
  std::int64_t newDocumentTag() override { return inner_.newDocumentTag(); }
  std::string currentLanguage() const override { return inner_.currentLanguage(); }
  std::vector<std::string> availableLanguages() const override { return inner_.availableLanguages(); }
  std::optional<SpellRange> nextMisspelling(std::u16string_view text, std::int64_t offset, const std::string& language,
                                            std::int64_t tag) override {
    ++calls;
    return inner_.nextMisspelling(text, offset, language, tag);
  }
  std::vector<std::u16string> guesses(std::u16string_view text, SpellRange range, const std::string& language,
                                      std::int64_t tag) override {
    ++calls;
    return withGuesses_ ? inner_.guesses(text, range, language, tag) : std::vector<std::u16string>{};
  }
  void ignoreWord(std::u16string_view word, std::int64_t tag) override { inner_.ignoreWord(word, tag); }

 private:
  AspellSpellChecker& inner_;
  bool withGuesses_;
};

struct Corpus {
  std::u16string text;
  std::vector<std::string> words;       // every word of the text, as raw Aspell gets it
  std::vector<std::string> misspelled;  // the misspelled ones
};

const char* const kVocabulary[] = {
    "the", "a", "an", "people", "water", "morning", "evening", "garden", "window", "letter", "friend", "family",
    "city", "river", "mountain", "question", "answer", "story", "book", "table", "house", "street", "market",
    "teacher", "student", "doctor", "child", "weather", "summer", "winter", "road", "train", "station", "office",
    "walked", "opened", "wrote", "read", "found", "carried", "watched", "painted", "remembered", "followed",
    "quickly", "slowly", "quietly", "often", "never", "always", "together", "again", "early", "late", "nearly",
    "small", "large", "bright", "quiet", "old", "new", "green", "cold", "warm", "happy", "careful", "simple",
    "and", "but", "because", "while", "after", "before", "with", "from", "into", "over", "under", "near",
    "we", "they", "she", "he", "our", "their", "every", "some", "many", "few", "this", "that", "these"};

// The word as raw Aspell gets it: the typographic apostrophe as "'".
std::string folded(const std::string& word) {
  std::string out = word;
  for (std::size_t at; (at = out.find("\u2019")) != std::string::npos;) out.replace(at, 3, "'");
  return out;
}

const char* const kContractions[] = {"don’t", "it’s", "they’re", "we’ve",
                                     "isn’t", "won’t", "she’d", "I’m"};

// Seeded, so every run measures the same text; "fresh" means no sentence of it was checked yet.
// With `typographic`, some words are contractions with U+2019 and some sentences are quoted with
// U+201C and U+201D.
Corpus makeCorpus(AspellSpellChecker& aspell, bool typographic) {
  std::mt19937 random(20000);
  std::vector<std::string> vocabulary;
  for (const char* w : kVocabulary)
    if (aspell.checkWord(w, "en_US")) vocabulary.emplace_back(w);
  Corpus corpus;
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
  std::uniform_int_distribution<int> length(8, 18), percent(0, 99);
  while (true) {
    const int words = length(random);
    std::u16string sentence;
    const bool quoted = typographic && percent(random) < 30;
    for (int i = 0; i < words; ++i) {
      std::string word = vocabulary[pick(random)];
      if (typographic && percent(random) < 8) {
        word = kContractions[percent(random) % std::size(kContractions)];
        corpus.words.push_back(folded(word));
        sentence += (i ? u" " : u"") + toUtf16(word);
        continue;
      }
      if (percent(random) == 0 && word.size() >= 4) {
        std::swap(word[1], word[2]);  // "wrote" -> "wtore"
        if (word[1] == word[2] || aspell.checkWord(word, "en_US")) word += "q";
        corpus.misspelled.push_back(word);
      }
      if (i == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      corpus.words.push_back(word);
      sentence += (i ? u" " : u"") + toUtf16(word);
    }
    sentence += u".";
    if (quoted) sentence = u"\u201C" + sentence + u"\u201D";
    sentence += u" ";
    if (corpus.text.size() + sentence.size() > 20000) break;
    corpus.text += sentence;
  }
  return corpus;
}

struct Rig {
  AspellSpellChecker aspell;
  Cld2LanguageIdentifier identifier;
  Corpus corpus = makeCorpus(aspell, false);
  Corpus typographic = makeCorpus(aspell, true);
  const Corpus& of(const benchmark::State& state) const { return state.range(0) ? typographic : corpus; }
};

Rig& rig() {
  static Rig* made = new Rig();
  return *made;
}

// One check run's value steps: sentences, spelling of every new sentence, the merge.
std::size_t checkRun(SpellChecker& checker, livecheck::SpellingCache& cache, std::int64_t tag,
                     const Corpus& corpus = rig().corpus) {
  const std::u16string& text = corpus.text;
  std::vector<NorvLiveSentence> sentences = livecheck::sentenceRanges(text);
  cache = livecheck::checkSpelling(std::move(cache), sentences, text, true, checker, rig().identifier, tag);
  static const FindingCache none;
  static const std::set<std::string> ignored;
  static const std::vector<NorvLiveIssue> previous;
  static const std::vector<NorvTextRange> locked;
  return livecheck::rebuildIssues({sentences, none, cache.spelling, none, none, false, true, ignored, previous, text,
                                   locked})
      .size();
}

void runChecks(benchmark::State& state, bool withGuesses) {
  CountingChecker checker(rig().aspell, withGuesses);
  const std::int64_t tag = checker.newDocumentTag();
  std::size_t issues = 0;
  for (auto _ : state) {
    livecheck::SpellingCache fresh;
    issues = checkRun(checker, fresh, tag);
    benchmark::DoNotOptimize(issues);
  }
  state.counters["units"] = static_cast<double>(rig().corpus.text.size());
  state.counters["words"] = static_cast<double>(rig().corpus.words.size());
  state.counters["issues"] = static_cast<double>(issues);
}

void BM_CheckRun(benchmark::State& state) { runChecks(state, true); }
BENCHMARK(BM_CheckRun)->Unit(benchmark::kMillisecond);

void BM_CheckRunWithoutGuesses(benchmark::State& state) { runChecks(state, false); }
BENCHMARK(BM_CheckRunWithoutGuesses)->Unit(benchmark::kMillisecond);

void BM_CheckRunAgain(benchmark::State& state) {
  CountingChecker checker(rig().aspell, true);
  const std::int64_t tag = checker.newDocumentTag();
  livecheck::SpellingCache cache;
  checkRun(checker, cache, tag);
  checker.calls = 0;
  for (auto _ : state) benchmark::DoNotOptimize(checkRun(checker, cache, tag));
  state.counters["spellCalls"] = static_cast<double>(checker.calls);
}
BENCHMARK(BM_CheckRunAgain)->Unit(benchmark::kMillisecond);

// The floor: Aspell's own speller on the words already cut and in UTF-8.
struct RawSpeller {
  RawSpeller() {
    AspellConfig* config = new_aspell_config();
    aspell_config_replace(config, "lang", "en_US");
    aspell_config_replace(config, "encoding", "utf-8");
    AspellCanHaveError* made = new_aspell_speller(config);
    delete_aspell_config(config);
    speller = aspell_error_number(made) ? nullptr : to_aspell_speller(made);
  }
  AspellSpeller* speller = nullptr;
};

RawSpeller& raw() {
  static RawSpeller* made = new RawSpeller();
  return *made;
}

void BM_RawAspellCheck(benchmark::State& state) {
  const auto& words = rig().of(state).words;
  for (auto _ : state) {
    int misspelled = 0;
    for (const std::string& w : words)
      misspelled += aspell_speller_check(raw().speller, w.data(), static_cast<int>(w.size())) == 0;
    benchmark::DoNotOptimize(misspelled);
  }
  state.counters["words"] = static_cast<double>(words.size());
}
BENCHMARK(BM_RawAspellCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawAspellSuggest(benchmark::State& state) {
  const auto& words = rig().corpus.misspelled;
  for (auto _ : state) {
    for (const std::string& w : words) {
      const AspellWordList* list = aspell_speller_suggest(raw().speller, w.data(), static_cast<int>(w.size()));
      AspellStringEnumeration* e = aspell_word_list_elements(list);
      for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(aspell_string_enumeration_next(e));
      delete_aspell_string_enumeration(e);
    }
  }
  state.counters["misspelled"] = static_cast<double>(words.size());
}
BENCHMARK(BM_RawAspellSuggest)->Unit(benchmark::kMillisecond);

void BM_Cld2PerText(benchmark::State& state) {
  const std::u16string text = u"The weather is lovely today and we are going for a long walk in the park.";
  for (auto _ : state) benchmark::DoNotOptimize(rig().identifier.dominantLanguage(text));
}
BENCHMARK(BM_Cld2PerText)->Unit(benchmark::kMicrosecond);

void BM_AspellCheckPerWord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(aspell_speller_check(raw().speller, "garden", 6));
}
BENCHMARK(BM_AspellCheckPerWord)->Unit(benchmark::kNanosecond);

void BM_AspellSuggestPerWord(benchmark::State& state) {
  for (auto _ : state) {
    AspellStringEnumeration* e = aspell_word_list_elements(aspell_speller_suggest(raw().speller, "gadren", 6));
    benchmark::DoNotOptimize(aspell_string_enumeration_next(e));
    delete_aspell_string_enumeration(e);
  }
}
BENCHMARK(BM_AspellSuggestPerWord)->Unit(benchmark::kMicrosecond);

double rawCheckOnce(const Corpus& corpus) {
  int misspelled = 0;
  for (const std::string& w : corpus.words)
    misspelled += aspell_speller_check(raw().speller, w.data(), static_cast<int>(w.size())) == 0;
  benchmark::DoNotOptimize(misspelled);
  return misspelled;
}

void rawSuggestOnce(const Corpus& corpus) {
  for (const std::string& w : corpus.misspelled) {
    AspellStringEnumeration* e =
        aspell_word_list_elements(aspell_speller_suggest(raw().speller, w.data(), static_cast<int>(w.size())));
    for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(aspell_string_enumeration_next(e));
    delete_aspell_string_enumeration(e);
  }
}

// Aspell's own tokenizer and checker over the whole text.
void rawDocumentCheckOnce(const std::string& utf8) {
  AspellDocumentChecker* checker = to_aspell_document_checker(new_aspell_document_checker(raw().speller));
  aspell_document_checker_process(checker, utf8.data(), static_cast<int>(utf8.size()));
  int misspelled = 0;
  while (aspell_document_checker_next_misspelling(checker).len != 0) ++misspelled;
  benchmark::DoNotOptimize(misspelled);
  delete_aspell_document_checker(checker);
}

// This thread's CPU time: on a loaded machine the time a thread waits for a core would weigh on
// whichever subject it fell in.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double secondsOf(F&& f) {
  const double start = threadSeconds();
  f();
  return threadSeconds() - start;
}

void BM_InterleavedRatios(benchmark::State& state) {
  const Corpus& corpus = rig().of(state);
  const std::string utf8 = toUtf8(corpus.text);
  const std::vector<NorvLiveSentence> sentences = livecheck::sentenceRanges(corpus.text);
  CountingChecker checksOnly(rig().aspell, false);
  CountingChecker withGuesses(rig().aspell, true);
  const std::int64_t tag = withGuesses.newDocumentTag();
  double checking = 0, checkingVsDocument = 0, whole = 0;
  for (auto _ : state) {
    const double rawCheck = secondsOf([&] { rawCheckOnce(corpus); });
    const double rawDocument = secondsOf([&] { rawDocumentCheckOnce(utf8); });
    const double spelling = secondsOf([&] {
      for (const NorvLiveSentence& s : sentences)
        benchmark::DoNotOptimize(livecheck::spellingFindings(s.text, "en_US", checksOnly, tag));
    });
    const double rawSuggest = secondsOf([&] { rawSuggestOnce(corpus); });
    const double run = secondsOf([&] {
      livecheck::SpellingCache fresh;
      benchmark::DoNotOptimize(checkRun(withGuesses, fresh, tag, corpus));
    });
    checking += spelling / rawCheck;
    checkingVsDocument += spelling / rawDocument;
    whole += run / (rawCheck + rawSuggest);
  }
  state.counters["checkingRatio"] = checking / static_cast<double>(state.iterations());
  state.counters["checkingVsDocument"] = checkingVsDocument / static_cast<double>(state.iterations());
  state.counters["wholeRunRatio"] = whole / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InterleavedRatios)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The parts of a run.

void BM_SpellingWithoutGuesses(benchmark::State& state) {
  const std::vector<NorvLiveSentence> sentences = livecheck::sentenceRanges(rig().of(state).text);
  CountingChecker checker(rig().aspell, false);
  std::size_t findings = 0;
  for (auto _ : state) {
    findings = 0;
    for (const NorvLiveSentence& s : sentences)
      findings += livecheck::spellingFindings(s.text, "en_US", checker, 1).size();
  }
  // Equal counts: the checking finds what raw Aspell finds in the same words.
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["misspelled"] = static_cast<double>(rig().of(state).misspelled.size());
}
BENCHMARK(BM_SpellingWithoutGuesses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PartSentenceSplit(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(livecheck::sentenceRanges(rig().corpus.text));
}
BENCHMARK(BM_PartSentenceSplit)->Unit(benchmark::kMillisecond);

void BM_PartLanguageOfTheText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rig().identifier.dominantLanguage(rig().corpus.text));
}
BENCHMARK(BM_PartLanguageOfTheText)->Unit(benchmark::kMillisecond);

// ICU's word breaks over every sentence with nothing looked up: the part of the checking that raw
// Aspell on words already cut does not pay.
void BM_PartWordBreaks(benchmark::State& state) {
  const std::vector<NorvLiveSentence> sentences = livecheck::sentenceRanges(rig().of(state).text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  for (auto _ : state)
    for (const NorvLiveSentence& s : sentences) {
      icu::UnicodeString u(false, s.text.data(), static_cast<std::int32_t>(s.text.size()));
      words->setText(u);
      int letters = 0;
      for (auto e = words->first(); e != icu::BreakIterator::DONE; e = words->next())
        letters += words->getRuleStatus() >= UBRK_WORD_LETTER;
      benchmark::DoNotOptimize(letters);
    }
}
BENCHMARK(BM_PartWordBreaks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
