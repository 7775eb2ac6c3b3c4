// The word diff on sentence pairs of 100, 1,000 and 10,000 words with 1% and 10% of the words
// changed, and on hostile pairs that share no token, whose edit distance is far past the bound.
// Each case reports its time and "peak_bytes", the most memory it had allocated at once beyond its
// inputs (the search's trace is reserved at its full bound, 2 MB, of which only the rounds run are
// touched). Floor: walking the characters of the same two texts (BM_Characters). Ratios to read:
//   BM_Edits/<words>/<pct> / BM_Characters/<words>        the diff's cost over its floor
//   BM_Edits/10000/-1 (hostile) / BM_Edits/1000/1          the bound's ceiling, time and peak_bytes
// Run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true for medians and spread.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>

#include <unicode/brkiter.h>

#include "core/text.h"
#include "livecheck/live_diff.h"

namespace {

std::atomic<long long> gLive{0}, gPeak{0};

void noteAlloc(void* p) {
  long long now = gLive.fetch_add(static_cast<long long>(malloc_usable_size(p))) + static_cast<long long>(malloc_usable_size(p));
  long long peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Every allocation and release of the program passes here, so the live byte count stays exact.
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  noteAlloc(p);
  return p;
}
// The replaced operators are malloc and free underneath, so the pairing GCC warns about is ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  gLive.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace norv;

const char* const kWords[] = {"the",    "meeting", "is",     "on",    "tuesday", "their", "going", "to",
                              "bring",  "notes",   "we",     "will",  "discuss", "it",    "after", "lunch",
                              "please", "send",    "agenda", "early", "thanks",  "for",   "your",  "help"};

struct Pair {
  std::u16string original, corrected;
};

// `words` words; `percent` of them replaced in the corrected text (negative: a hostile pair whose
// corrected text has other words and other separators, so no token is shared).
Pair pair(int words, int percent) {
  std::mt19937 random(42);
  Pair p;
  for (int i = 0; i < words; ++i) {
    std::string w = kWords[random() % std::size(kWords)];
    if (i % 17 == 16) w += ".";
    p.original += toUtf16(w) + u" ";
    if (percent < 0) {
      p.corrected += u"x" + toUtf16(std::to_string(i)) + u"_";
    } else {
      bool change = static_cast<int>(random() % 100) < percent;
      p.corrected += toUtf16(change ? w + "s" : w) + u" ";
    }
  }
  return p;
}

void setPeak(benchmark::State& state, long long peak) {
  state.counters["peak_bytes"] = benchmark::Counter(static_cast<double>(peak));
}

// The floor: walking the characters of both texts with ICU, as the diff must before anything else.
void BM_Characters(benchmark::State& state) {
  Pair p = pair(static_cast<int>(state.range(0)), 1);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  for (auto _ : state) {
    std::size_t count = 0;
    for (const auto* text : {&p.original, &p.corrected}) {
      icu::UnicodeString alias(false, text->data(), static_cast<int32_t>(text->size()));
      it->setText(alias);
      for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) ++count;
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_Characters)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_Edits(benchmark::State& state) {
  Pair p = pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  long long peak = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    long long base = gLive.load();
    gPeak = base;
    auto edits = NorvLiveDiff::edits(p.original, p.corrected);
    count = edits.size();
    benchmark::DoNotOptimize(edits.data());
    peak = gPeak.load() - base;
  }
  setPeak(state, peak);
  state.counters["edits"] = static_cast<double>(count);
}
BENCHMARK(BM_Edits)
    ->Args({100, 1})
    ->Args({100, 10})
    ->Args({1000, 1})
    ->Args({1000, 10})
    ->Args({10000, 1})
    ->Args({10000, 10})
    ->Args({100, -1})
    ->Args({1000, -1})
    ->Args({10000, -1})
    ->Unit(benchmark::kMicrosecond);

// The grammar path: a sentence of at most 600 units and the model's answer.
void BM_Findings(benchmark::State& state) {
  std::u16string original = u"Their going to bring the notes to the meeting on tuesday and we will discuss it after lunch.";
  std::u16string corrected = u"They're going to bring the notes to the meeting on Tuesday, and we will discuss it after lunch.";
  for (auto _ : state) benchmark::DoNotOptimize(NorvLiveDiff::findings(original, corrected));
}
BENCHMARK(BM_Findings)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
