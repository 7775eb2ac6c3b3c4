// Aspell's suggestion settings measured on real misspellings: for each setting, how often the right
// word is the first guess ("top1") and among the first three ("top3"), and the CPU time per word
// ("usPerWord"). Run by bench/suggestions.sh, which installs the list of common English misspellings
// (npm package @cspell/dict-en-common-misspellings) and names it in NORV_MISSPELLINGS as lines of
// "misspelling<TAB>right word[,another]". Not run by tests or CI.
//
// Of the list, an entry counts when en_US does not know the misspelling and knows a right word of
// one piece; every k-th such entry is taken, so that about 1,500 remain.
//
// Settings: sug-mode ultra, fast, normal, slow, bad-spellers, each with split guesses kept under the
// observer's rule (both pieces real words of 3 letters or more) and with splits switched off; "raw"
// is Aspell's default (normal, splits offered as they come), the observer's guesses before the rule.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <aspell.h>

#include "platform/linux/aspell_spell_checker.h"

namespace {

using namespace norv;

struct Entry {
  std::string wrong;
  std::vector<std::string> right;
};

AspellSpeller* makeSpeller(const AspellSuggestionSettings* settings) {
  AspellConfig* config = new_aspell_config();
  aspell_config_replace(config, "lang", "en_US");
  aspell_config_replace(config, "encoding", "utf-8");
  if (settings) applySuggestionSettings(config, *settings);
  AspellCanHaveError* made = new_aspell_speller(config);
  delete_aspell_config(config);
  if (aspell_error_number(made)) return nullptr;
  return to_aspell_speller(made);
}

bool known(AspellSpeller* speller, const std::string& word) {
  return aspell_speller_check(speller, word.data(), static_cast<int>(word.size())) == 1;
}

// The sample of the list named by NORV_MISSPELLINGS; empty when there is none.
const std::vector<Entry>& sample() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> usable;
    const char* path = std::getenv("NORV_MISSPELLINGS");
    if (!path) return usable;
    std::ifstream in(path);
    AspellSpeller* plain = makeSpeller(nullptr);
    for (std::string line; std::getline(in, line);) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      Entry entry{line.substr(0, tab), {}};
      if (known(plain, entry.wrong)) continue;
      for (std::size_t from = tab + 1; from <= line.size();) {
        const std::size_t comma = std::min(line.find(',', from), line.size());
        std::string word = line.substr(from, comma - from);
        word.erase(0, word.find_first_not_of(' '));
        word.erase(word.find_last_not_of(' ') + 1);
        if (!word.empty() && word.find(' ') == std::string::npos && known(plain, word)) entry.right.push_back(word);
        from = comma + 1;
      }
      if (!entry.right.empty()) usable.push_back(std::move(entry));
    }
    delete_aspell_speller(plain);
    std::vector<Entry> taken;
    const std::size_t step = std::max<std::size_t>(1, usable.size() / 1500);
    for (std::size_t i = 0; i < usable.size(); i += step) taken.push_back(usable[i]);
    return taken;
  }();
  return entries;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Aspell's own first three guesses, split or not: what the observer offered before the rule.
std::vector<std::string> rawGuesses(AspellSpeller* speller, const std::string& word) {
  std::vector<std::string> out;
  AspellStringEnumeration* words =
      aspell_word_list_elements(aspell_speller_suggest(speller, word.data(), static_cast<int>(word.size())));
  while (out.size() < SpellChecker::maxGuesses) {
    const char* guess = aspell_string_enumeration_next(words);
    if (!guess) break;
    out.emplace_back(guess);
  }
  delete_aspell_string_enumeration(words);
  return out;
}

void measure(benchmark::State& state, const AspellSuggestionSettings* settings) {
  const std::vector<Entry>& entries = sample();
  if (entries.empty()) {
    state.SkipWithError("no list: run bench/suggestions.sh");
    return;
  }
  AspellSpeller* speller = makeSpeller(settings);
  std::size_t first = 0, inThree = 0, splits = 0;
  double seconds = 0;
  for (auto _ : state) {
    first = inThree = splits = 0;
    const double start = threadSeconds();
    for (const Entry& entry : entries) {
      const std::vector<std::string> guesses = settings ? aspellGuesses(speller, entry.wrong, SpellChecker::maxGuesses)
                                                        : rawGuesses(speller, entry.wrong);
      for (std::size_t i = 0; i < guesses.size(); ++i) {
        if (guesses[i].find_first_of(" -") != std::string::npos) ++splits;
        if (std::find(entry.right.begin(), entry.right.end(), guesses[i]) == entry.right.end()) continue;
        first += i == 0;
        ++inThree;
        break;
      }
    }
    seconds = threadSeconds() - start;
  }
  delete_aspell_speller(speller);
  const double words = static_cast<double>(entries.size());
  state.counters["words"] = words;
  state.counters["top1"] = static_cast<double>(first) / words;
  state.counters["top3"] = static_cast<double>(inThree) / words;
  state.counters["splitGuesses"] = static_cast<double>(splits);
  state.counters["usPerWord"] = seconds / words * 1e6;
}

void BM_Raw(benchmark::State& state) { measure(state, nullptr); }
BENCHMARK(BM_Raw)->Iterations(1)->Unit(benchmark::kMillisecond);

const char* const kModes[] = {"ultra", "fast", "normal", "slow", "bad-spellers"};

void BM_Setting(benchmark::State& state) {
  const AspellSuggestionSettings settings{kModes[state.range(0)], state.range(1) != 0};
  state.SetLabel(std::string(settings.sugMode) + (settings.splits ? " splits kept by the rule" : " no splits") +
                 (settings.sugMode == std::string(chosenSuggestionSettings.sugMode) &&
                          settings.splits == chosenSuggestionSettings.splits
                      ? " (chosen)"
                      : ""));
  measure(state, &settings);
}
BENCHMARK(BM_Setting)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}})
    ->ArgNames({"mode", "splits"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
