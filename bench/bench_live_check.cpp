// One keystroke on the live check's value-change road (read the field, compare, shift the issues,
// reschedule the check, idle and layout work) on a field holding 200 issues, beside the floor of
// reading the field once and comparing its units once. Fields of 2,000 and 20,000 UTF-16 units.
// Goal: the keystroke at most 3x the floor, and linear in the length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench_support.h"
#include "transfer/in_place_edit.h"

namespace {

using namespace norv;
using namespace norv::bench;

constexpr int kIssues = 200;

// Words of five letters and a space; the issues lie on words spread over the text. The keystrokes
// delete and retype one letter in the middle of the text, between two issues.
struct Field : BenchDesktop {
  explicit Field(std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) text.push_back(i % 6 == 5 ? u' ' : static_cast<char16_t>(u'a' + i % 5));
    SimApp& app = desktop->addApp(900, "com.example.Big", "Big");
    element = desktop->addTextArea(app, desktop->addWindow(app, "w", {0, 0, 800, 600}), text, {0, 0, 800, 600});
    desktop->setFocus(app, element);
    handle = focusedElement(900);
    edited = text;
    edited.erase(length / 2 + 3, 1);  // a backspace, then the key typed again
  }
  std::vector<NorvLiveIssue> issues() const {
    std::vector<NorvLiveIssue> list;
    std::size_t step = text.size() / kIssues;
    for (int i = 0; i < kIssues; ++i) list.push_back(spellingIssue(static_cast<std::int64_t>(i * step / 6 * 6), u"abcde", u"abide"));
    return list;
  }
  std::shared_ptr<SimElement> element;
  AXElement handle;
  std::u16string text, edited;
};

void BM_Keystroke(benchmark::State& state) {
  Field f(static_cast<std::size_t>(state.range(0)));
  // Checking off: the rescheduled work finds nothing to do when virtual time moves on.
  auto engine = engineHolding(f, f.handle, f.text, f.issues());
  bool flip = false;
  std::int64_t n = 0;
  for (auto _ : state) {
    f.element->text = flip ? f.text : f.edited;
    flip = !flip;
    engine->refreshText();
    if (++n % 512 == 0) {
      state.PauseTiming();
      f.loop.runFor(3);  // let the cancelled items leave the schedule
      state.ResumeTiming();
    }
  }
  if (engine->held.issues.size() != kIssues) state.SkipWithError(("issues were dropped: " + std::to_string(engine->held.issues.size()) + " text " + std::to_string(engine->held.text.size())).c_str());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Keystroke)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Reading the value once and comparing every unit once, in every round.
void BM_ReadAndCompareFloor(benchmark::State& state) {
  Field f(static_cast<std::size_t>(state.range(0)));
  // A held copy for each value the field alternates between, differing from it only at the end, so
  // the whole comparison walks every unit.
  std::u16string heldText = f.text, heldEdited = f.edited;
  heldText.back() = u'z';
  heldEdited.back() = u'z';
  bool flip = false;
  for (auto _ : state) {
    f.element->text = flip ? f.text : f.edited;
    const std::u16string& held = flip ? heldText : heldEdited;
    flip = !flip;
    auto value = NorvInPlaceEdit::value(*f.platform.accessibility, f.handle);
    if (!value || value->size() != held.size()) {
      state.SkipWithError("the value read is not the length of its held copy");
      break;
    }
    bool same = std::equal(held.begin(), held.end(), value->begin());
    benchmark::DoNotOptimize(same);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadAndCompareFloor)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
