// Laying out the marks of a web field measured through its content tree of 200, 500, 1,000 and
// 2,000 static-text leaves: Accessibility calls, virtual time (every call costs 0.1 ms, as an
// answer from another application may) and real time per layout, for a layout that walks the tree
// afresh (the pieces forgotten) and one that reuses the pieces, with leaves that answer bounds
// themselves or only through text markers; and a keystroke followed by a layout, whose pieces are
// brought up to date from the edit (goal: at most 1.2x the calls of the layout that reuses them, on
// the same page). The check, which runs once typing pauses, reads the read-only stretches before
// its layout and asks each kept leaf under an issue again whether it is editable (one call per such
// leaf): the keystroke with the check after it measures that. One issue per ten leaves, so the work
// grows with the tree; the goal is linear growth: time and calls per leaf flat from 200 to 2,000.
// The floor, measured in the same run, reads each node of the same tree once (role, then text or
// children): what any walk of the tree must pay.
//
// Two page shapes over the same text and the same leaves: a leaf per laid-out line (the simulated
// page's default), and a leaf per text node, as web engines expose them, each "abcd efgh " a node of
// its own (as formatting or links make them) whose lines are measured through the leaf.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench_support.h"
#include "livecheck/text_geometry.h"

namespace {

using namespace norv;
using namespace norv::bench;

constexpr double kCallCost = 0.0001;

// Ten units a line, so each "abcd efgh " is one line, all in one paragraph; and one leaf, whether
// leaves follow lines or text nodes (until an edit shifts the lines).
struct WebField : BenchDesktop {
  WebField(int leaves, bool leafBounds, bool nodes = false) {
    for (int i = 0; i < leaves; ++i) text += u"abcd efgh ";
    const double height = 16.0 * leaves;
    SimApp& app = desktop->addApp(900, "com.example.Browser", "Browser");
    auto window = desktop->addWindow(app, "w", {0, 0, 800, height});
    auto area = desktop->newElement(app, "AXWebArea", window);
    area->frame = {0, 0, 800, height};
    element = desktop->addTextArea(app, area, text, {0, 0, 80, height});
    element->attributes["AXDOMIdentifier"] = std::u16string(u"composer");
    if (nodes)
      desktop->makeWebText(element, {.leafBounds = leafBounds, .leafPerNode = true, .spans = {u"abcd efgh "}});
    else
      desktop->makeWebText(element, {.leafBounds = leafBounds});
    desktop->setFocus(app, element);
    handle = focusedElement(900);
    app.latency = kCallCost;
    // The second word of every tenth line.
    for (int line = 5; line < leaves; line += 10) issues.push_back(spellingIssue(line * 10 + 5, u"efgh", u"eight"));
  }
  std::shared_ptr<SimElement> element;
  AXElement handle;
  std::u16string text;
  std::vector<NorvLiveIssue> issues;
};

// Fails the run when a mark is missing, and counts the Accessibility calls per layout, in all and per leaf.
// Returns the layouts run.
double reportCalls(benchmark::State& state, WebField& f, NorvLiveCheck& engine, long calls0, int leaves) {
  if (engine.marks.lastItems.size() != f.issues.size())
    state.SkipWithError(("marks missing: " + std::to_string(engine.marks.lastItems.size())).c_str());
  const auto layouts = static_cast<double>(state.iterations());
  state.counters["calls"] = static_cast<double>(f.axCalls() - calls0) / layouts;
  state.counters["calls_per_leaf"] = static_cast<double>(f.axCalls() - calls0) / layouts / leaves;
  return layouts;
}

// Arguments: leaves, leaves answer bounds themselves (1) or through markers (0), pieces forgotten
// before each layout (1) or kept (0), a leaf per line (0) or per text node (1).
void BM_LayoutThroughLeaves(benchmark::State& state) {
  const int leaves = static_cast<int>(state.range(0));
  WebField f(leaves, state.range(1) != 0, state.range(3) != 0);
  const bool fresh = state.range(2) != 0;
  auto engine = engineHolding(f, f.handle, f.text, f.issues);
  engine->settings.enabled = true;
  engine->layout();  // the pieces, for the runs that keep them
  const long calls0 = f.axCalls();
  const double time0 = f.loop.now();
  for (auto _ : state) {
    if (fresh) engine->fixed.geometry->reset();
    engine->layout();
  }
  const auto layouts = reportCalls(state, f, *engine, calls0, leaves);
  state.counters["virtual_ms"] = (f.loop.now() - time0) * 1000 / layouts;
  state.counters["pieces"] = static_cast<double>(engine->fixed.geometry->pieces.size());
  state.counters["us_per_leaf"] = benchmark::Counter(1e-6 * leaves, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
  state.SetComplexityN(leaves);
}

// One keystroke, then a layout, on the last letter of a line in the middle of the field: the typist
// types another letter over it and back (argument 0), or deletes it and types it again (1), in
// turns; on a page with a leaf per line (third argument 0) or per text node (1). The page re-creates
// the leaves the edit touches; the marks are laid out for the new value, the issues after the edit
// moved with it. With a leaf per line, and lines wrapped at any character, a deletion re-wraps and so
// re-creates every line after it in the paragraph (here half the field): those leaves must be read
// again. With a leaf per text node only the node edited is made anew. With the fourth argument 1 the
// check's read of the read-only stretches comes between the keystroke and the layout.
void BM_KeystrokeThroughLeaves(benchmark::State& state) {
  const int leaves = static_cast<int>(state.range(0));
  const bool deleting = state.range(1) != 0;
  const bool checked = state.range(3) != 0;
  WebField f(leaves, true, state.range(2) != 0);
  const std::size_t at = static_cast<std::size_t>(leaves / 2) * 10 + 8;  // the "h" of a middle line
  std::u16string shorter = f.text;
  std::vector<NorvLiveIssue> shifted = f.issues;
  if (deleting) {
    shorter.erase(at, 1);
    for (auto& issue : shifted)
      if (issue.start > static_cast<std::int64_t>(at)) {
        --issue.start;
        --issue.end;
      }
  } else {
    shorter[at] = u'x';
  }
  auto engine = engineHolding(f, f.handle, f.text, f.issues);
  engine->settings.enabled = true;
  engine->layout();
  if (checked) engine->lockedRanges(engine->held.issues);  // whether the field is web content, once
  const long calls0 = f.axCalls();
  bool typed = true;
  for (auto _ : state) {
    typed = !typed;
    const std::u16string& text = typed ? f.text : shorter;
    f.desktop->setValue(*f.element, text);
    engine->held.text = text;
    engine->held.issues = typed ? f.issues : shifted;
    if (checked) benchmark::DoNotOptimize(engine->lockedRanges(engine->held.issues));
    engine->layout();
  }
  reportCalls(state, f, *engine, calls0, leaves);
  state.counters["updated"] = engine->fixed.geometry->piecesUpdated;
  state.SetComplexityN(leaves);
}

// Reads each node of the same tree once: its role, then its text or its children.
void BM_TreeReadFloor(benchmark::State& state) {
  const int leaves = static_cast<int>(state.range(0));
  WebField f(leaves, true);
  Accessibility& ax = *f.platform.accessibility;
  const long calls0 = f.axCalls();
  for (auto _ : state) {
    std::vector<AXElement> stack{f.handle};
    while (!stack.empty()) {
      AXElement e = stack.back();
      stack.pop_back();
      AXValue role, value;
      ax.copyAttribute(e, "AXRole", role);
      if (role.plainString() && *role.plainString() == u"AXStaticText") {
        ax.copyAttribute(e, "AXValue", value);
      } else if (ax.copyAttribute(e, "AXChildren", value) == AXErr::Success) {
        if (auto list = value.get<AXValueList>())
          for (auto it = list->rbegin(); it != list->rend(); ++it) stack.push_back(it->element());
      }
      benchmark::DoNotOptimize(value);
    }
  }
  state.counters["calls"] = static_cast<double>(f.axCalls() - calls0) / static_cast<double>(state.iterations());
  state.counters["us_per_leaf"] = benchmark::Counter(1e-6 * leaves, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
  state.SetComplexityN(leaves);
}

void leafCounts(benchmark::internal::Benchmark* b, std::vector<std::int64_t> rest) {
  for (std::int64_t leaves : {200, 500, 1000, 2000}) {
    std::vector<std::int64_t> args{leaves};
    args.insert(args.end(), rest.begin(), rest.end());
    b->Args(args);
  }
}

void statistics(benchmark::internal::Benchmark* b) {
  b->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

BENCHMARK(BM_LayoutThroughLeaves)->Apply([](auto* b) { leafCounts(b, {1, 1, 0}); })->Apply(statistics);
BENCHMARK(BM_LayoutThroughLeaves)->Apply([](auto* b) { leafCounts(b, {1, 0, 0}); })->Apply(statistics);
BENCHMARK(BM_LayoutThroughLeaves)->Apply([](auto* b) { leafCounts(b, {0, 1, 0}); })->Apply(statistics);
BENCHMARK(BM_LayoutThroughLeaves)->Apply([](auto* b) { leafCounts(b, {1, 0, 1}); })->Apply(statistics);
BENCHMARK(BM_KeystrokeThroughLeaves)->Apply([](auto* b) { leafCounts(b, {0, 0, 0}); })->Apply(statistics);
BENCHMARK(BM_KeystrokeThroughLeaves)->Apply([](auto* b) { leafCounts(b, {1, 0, 0}); })->Apply(statistics);
BENCHMARK(BM_KeystrokeThroughLeaves)->Apply([](auto* b) { leafCounts(b, {0, 1, 0}); })->Apply(statistics);
BENCHMARK(BM_KeystrokeThroughLeaves)->Apply([](auto* b) { leafCounts(b, {1, 1, 0}); })->Apply(statistics);
BENCHMARK(BM_KeystrokeThroughLeaves)->Apply([](auto* b) { leafCounts(b, {0, 0, 1}); })->Apply(statistics);
BENCHMARK(BM_KeystrokeThroughLeaves)->Apply([](auto* b) { leafCounts(b, {0, 1, 1}); })->Apply(statistics);
BENCHMARK(BM_TreeReadFloor)->Apply([](auto* b) { leafCounts(b, {}); })->Apply(statistics);

}  // namespace

BENCHMARK_MAIN();
