// The grammar queue's own cost per model answer on a 20,000-unit field: the word diff of the answer,
// the cache entry, the sentence split and the merge of every cached result into the issues, through
// the engine's answer handler (NorvLiveCheck::grammarAnswered) on the demo desktop's editor. The
// floor is the merge alone over the same sentences and caches (BM_MergeAlone). Ratio to read:
//   BM_GrammarAnswer / BM_MergeAlone            the queue's cost over the merge it ends in
// BM_InterleavedRatio times both one after the other in each iteration and reports the ratio as a
// counter, so that load on the machine weighs on both alike. Layout is left out (a motion pause
// holds it): it is the marks' cost, not the queue's. Every sentence has one cached grammar finding,
// so the merge builds about one issue per sentence: the heavy end of real use.
// Run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true for medians and spread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/text.h"
#include "livecheck/live_diff.h"
#include "livecheck/norv_live_check.h"
#include "platform/sim/sim_desktop.h"

namespace {

using namespace norv;

const char* const kVocabulary[] = {
    "people", "water", "morning", "evening", "garden", "window", "letter", "friend", "family", "city", "river",
    "mountain", "question", "answer", "story", "book", "table", "house", "street", "market", "teacher", "student",
    "walked", "opened", "wrote", "read", "found", "carried", "watched", "painted", "remembered", "followed",
    "quickly", "slowly", "quietly", "often", "never", "always", "together", "again", "early", "late", "nearly",
    "small", "large", "bright", "quiet", "old", "new", "green", "cold", "warm", "happy", "careful", "simple",
    "and", "but", "because", "while", "after", "before", "with", "from", "into", "over", "under", "near"};

struct Corpus {
  std::u16string text;
  std::vector<std::u16string> answers;  // per sentence, the model's answer: one word changed
};

// Seeded, so every run measures the same text.
Corpus makeCorpus() {
  std::mt19937 random(213);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kVocabulary) - 1);
  std::uniform_int_distribution<int> length(8, 18);
  Corpus corpus;
  while (true) {
    const int count = length(random);
    std::vector<std::u16string> words;
    for (int i = 0; i < count; ++i) words.push_back(toUtf16(kVocabulary[pick(random)]));
    words[0][0] = static_cast<char16_t>(words[0][0] - u'a' + u'A');
    std::u16string sentence, answer;
    const int changed = std::uniform_int_distribution<int>(1, count - 1)(random);
    for (int i = 0; i < count; ++i) {
      sentence += (i ? u" " : u"") + words[static_cast<std::size_t>(i)];
      answer += (i ? u" " : u"") + words[static_cast<std::size_t>(i)] + (i == changed ? u"s" : u"");
    }
    sentence += u".";
    answer += u".";
    if (corpus.text.size() + sentence.size() + 1 > 20000) break;
    corpus.text += (corpus.text.empty() ? u"" : u" ") + sentence;
    corpus.answers.push_back(answer);
  }
  return corpus;
}

// The engine holding the demo editor's field with the corpus, every sentence answered once.
struct Rig {
  VirtualClock clock;
  EventLoop loop{clock, true};
  std::shared_ptr<SimDesktop> desktop = SimDesktop::demo(loop);
  std::shared_ptr<NorvLiveCheck> engine;
  Corpus corpus = makeCorpus();
  std::vector<NorvLiveSentence> sentences;

  Rig() {
    constexpr std::int32_t kEditor = 501;
    NorvLiveCheckDeps deps;
    deps.loop = &loop;
    deps.platform = desktop->platform();
    engine = NorvLiveCheck::create(deps, {});
    desktop->setValue(*desktop->app(kEditor)->focusedText(), corpus.text);
    Accessibility& ax = *deps.platform.accessibility;
    AXValue focused;
    ax.copyAttribute(ax.application(kEditor), "AXFocusedUIElement", focused);
    engine->settings.enabled = true;
    engine->held.field = focused.element();
    engine->held.text = corpus.text;
    engine->marks.motionUntil = 1e300;  // layout waits: not the queue's cost
    sentences = engine->sentenceRanges(corpus.text);
    for (std::size_t i = 0; i < sentences.size(); ++i) {
      auto found = NorvLiveDiff::findings(sentences[i].text, corpus.answers[i]);
      for (auto& f : found) f.source = "apple";
      engine->caches.grammar[sentences[i].text] = std::move(found);
      engine->caches.spelling[sentences[i].text] = {};
    }
    engine->rebuildIssues(sentences);
  }

  // One answer of the model for sentence `i`, as the queue receives it.
  void answer(std::size_t i) {
    const std::u16string& sentence = sentences[i].text;
    engine->caches.grammar.erase(sentence);
    engine->grammarQueue.grammarRunning = true;
    engine->grammarAnswered(engine->grammarQueue.grammarGeneration, sentence,
                            NorvGrammarOutcome::corrected(corpus.answers[i]));
  }
};

Rig& rig() {
  static Rig* made = new Rig();
  return *made;
}

void counters(benchmark::State& state) {
  state.counters["units"] = static_cast<double>(rig().corpus.text.size());
  state.counters["sentences"] = static_cast<double>(rig().sentences.size());
  state.counters["issues"] = static_cast<double>(rig().engine->held.issues.size());
}

void BM_GrammarAnswer(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    rig().answer(i);
    i = (i + 1) % rig().sentences.size();
  }
  counters(state);
}
BENCHMARK(BM_GrammarAnswer)->Unit(benchmark::kMicrosecond);

void BM_MergeAlone(benchmark::State& state) {
  for (auto _ : state) {
    rig().engine->rebuildIssues(rig().sentences);
    benchmark::DoNotOptimize(rig().engine->held.issues.data());
  }
  counters(state);
}
BENCHMARK(BM_MergeAlone)->Unit(benchmark::kMicrosecond);

void BM_InterleavedRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double ratio = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    rig().answer(i);
    auto t1 = Clock::now();
    rig().engine->rebuildIssues(rig().sentences);
    auto t2 = Clock::now();
    ratio += std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count();
    i = (i + 1) % rig().sentences.size();
  }
  state.counters["answerVsMerge"] = ratio / static_cast<double>(state.iterations());
  counters(state);
}
BENCHMARK(BM_InterleavedRatio)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
