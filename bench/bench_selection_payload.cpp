// Building the selection payload of a large selection holding links: context detection, the payload
// object and its line. The cost must grow linearly with the text.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"
#include "observer/norv_observer.h"
#include "transfer/context_detector.h"

namespace {

std::string textWithLinks(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 200);
  std::size_t n = 0;
  while (text.size() < bytes) {
    text += "The meeting notes are at https://example.com/docs/" + std::to_string(n++ % 997) +
            "?page=2 and www.example.org (see mail to jane.doe@example.co.uk). Office: 350 Fifth Avenue, "
            "New York, NY 10118. Caf\xC3\xA9 \xE2\x80\x94 more plain words follow here.\n";
  }
  return text;
}

void BM_SelectionPayload(benchmark::State& state) {
  const std::string text = textWithLinks(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto context = norv::NorvObserver::extractURLsAndAddress(text);
    norv::Json payload{{"text", text},
                       {"position", norv::Json{{"x", 300}, {"y", 160}}},
                       {"bundleID", "com.example.TextEdit"},
                       {"urls", context.urls},
                       {"address", context.address},
                       {"trigger", "MOUSE_UP"},
                       {"isEditable", true},
                       {"modifiers", {"option"}}};
    benchmark::DoNotOptimize(norv::writeJson(payload));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SelectionPayload)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Inputs shaped to defeat a backtracking matcher: one endless run of link characters, and an endless
// almost-address.
void BM_DetectorWorstCase(benchmark::State& state) {
  std::string text;
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  const char* unit = state.range(1) == 0 ? "a.b-c." : "12 Oak Oak Oak Oak St, Springfield Springfield, ";
  while (text.size() < bytes) text += unit;
  for (auto _ : state) benchmark::DoNotOptimize(norv::builtInContextDetector().detect(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DetectorWorstCase)
    ->Args({100 << 10, 0})
    ->Args({1 << 20, 0})
    ->Args({100 << 10, 1})
    ->Args({1 << 20, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
