// The spell checker's language for mixed texts, and the correct words it marks. A table names texts
// and the languages written in each: by default tests/fixtures/languages/texts.tsv, or the file named
// by NORV_LANGUAGE_TEXTS (lines "path<TAB>expected language<TAB>languages written in it", paths
// relative to the table's folder). Per text, and for all texts together ("total"):
//   markedBefore: correct words marked when the detector's summary answer chooses the language, and
//                 only when the detector calls it reliable (the rule before the largest share);
//   marked:       correct words marked in the language the check chooses now;
//   words:        the text's words.
// A correct word is one that a dictionary of a language written in the text accepts. The time is
// that of one detection. Not run by tests or CI:
//   build/bench/bench_spelling_language --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cld2/public/compact_lang_det.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "livecheck/sentence_split.h"
#include "livecheck/spelling_steps.h"
#include "platform/linux/aspell_spell_checker.h"
#include "platform/linux/cld2_language_identifier.h"

namespace {

using namespace norv;

struct MixedText {
  std::string name;
  std::u16string text;
  std::vector<std::string> written;  // language codes
};

// The previous rule: the summary answer when reliable, else none.
class SummaryIdentifier final : public LanguageIdentifier {
 public:
  std::string dominantLanguage(std::u16string_view text) const override {
    const std::string utf8 = toUtf8(text);
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return "und";
    bool reliable = false;
    const CLD2::Language language = CLD2::DetectLanguage(utf8.data(), static_cast<int>(utf8.size()), true, &reliable);
    if (!reliable || language == CLD2::UNKNOWN_LANGUAGE) return "und";
    return CLD2::LanguageCode(language);
  }
};

class FixedIdentifier final : public LanguageIdentifier {
 public:
  explicit FixedIdentifier(std::string code) : code(std::move(code)) {}
  std::string dominantLanguage(std::u16string_view) const override { return code; }

 private:
  std::string code;
};

std::vector<MixedText> readTable() {
  const char* named = std::getenv("NORV_LANGUAGE_TEXTS");
  const std::string table = named && *named ? named : NORV_SOURCE_DIR "/tests/fixtures/languages/texts.tsv";
  const std::string folder = table.substr(0, table.find_last_of('/') + 1);
  std::ifstream in(table);
  if (!in) std::abort();
  std::vector<MixedText> texts;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, expected, written;
    std::getline(fields, file, '\t');
    std::getline(fields, expected, '\t');
    std::getline(fields, written);
    std::ifstream text(file.starts_with('/') ? file : folder + file, std::ios::binary);
    const std::string utf8((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    MixedText entry{file, toUtf16(utf8), {}};
    std::istringstream codes(written);
    for (std::string code; codes >> code;) entry.written.push_back(code);
    texts.push_back(std::move(entry));
  }
  return texts;
}

struct Rig {
  AspellSpellChecker checker;
  Cld2LanguageIdentifier identifier;
  SummaryIdentifier summary;
  std::vector<MixedText> texts = readTable();

  // The dictionary the check takes for a language code, as it does for a detected one.
  std::string dictionaryOf(const std::u16string& text, const std::string& code) {
    return livecheck::detectSpellingLanguage(text, checker, FixedIdentifier(code));
  }

  long correctWordsMarked(const MixedText& mixed, const LanguageIdentifier& chooser) {
    const std::string language = livecheck::detectSpellingLanguage(mixed.text, checker, chooser);
    std::vector<std::string> accepting;
    for (const std::string& code : mixed.written) accepting.push_back(dictionaryOf(mixed.text, code));
    long marked = 0;
    for (const NorvLiveSentence& sentence : livecheck::sentenceRanges(mixed.text)) {
      std::int64_t offset = 0;
      while (auto range = checker.nextMisspelling(sentence.text, offset, language, 1)) {
        const std::u16string word = sentence.text.substr(range->location, range->length);
        for (const std::string& other : accepting)
          if (!checker.nextMisspelling(word, 0, other, 1)) {
            ++marked;
            break;
          }
        offset = std::max(range->end(), offset + 1);
      }
    }
    return marked;
  }
};

Rig& rig() {
  static Rig* made = new Rig();
  return *made;
}

void BM_Text(benchmark::State& state, std::size_t index) {
  Rig& r = rig();
  const MixedText& mixed = r.texts[index];
  for (auto _ : state) benchmark::DoNotOptimize(r.identifier.dominantLanguage(mixed.text));
  state.counters["markedBefore"] = static_cast<double>(r.correctWordsMarked(mixed, r.summary));
  state.counters["marked"] = static_cast<double>(r.correctWordsMarked(mixed, r.identifier));
  state.counters["words"] = static_cast<double>(livecheck::wordCount(mixed.text));
  state.SetLabel(livecheck::detectSpellingLanguage(mixed.text, r.checker, r.summary) + " -> " +
                 livecheck::detectSpellingLanguage(mixed.text, r.checker, r.identifier));
}

void BM_Total(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state)
    for (const MixedText& mixed : r.texts) benchmark::DoNotOptimize(r.identifier.dominantLanguage(mixed.text));
  long before = 0, now = 0, words = 0;
  for (const MixedText& mixed : r.texts) {
    before += r.correctWordsMarked(mixed, r.summary);
    now += r.correctWordsMarked(mixed, r.identifier);
    words += static_cast<long>(livecheck::wordCount(mixed.text));
  }
  state.counters["markedBefore"] = static_cast<double>(before);
  state.counters["marked"] = static_cast<double>(now);
  state.counters["words"] = static_cast<double>(words);
  state.SetLabel(std::to_string(r.texts.size()) + " texts");
}

const bool registered = [] {
  const std::vector<MixedText>& texts = rig().texts;
  // One row per text for a small table; a large one reports its total alone.
  if (texts.size() <= 50)
    for (std::size_t i = 0; i < texts.size(); ++i)
      benchmark::RegisterBenchmark(texts[i].name.c_str(), BM_Text, i)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("total", BM_Total)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
BENCHMARK_MAIN();
