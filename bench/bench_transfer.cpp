// Converter throughput on large documents, and verifying an in-place edit in a large field.
#include <benchmark/benchmark.h>

#include <string>

#include "core/clock.h"
#include "platform/sim/sim_desktop.h"
#include "transfer/html_rtf.h"
#include "transfer/in_place_edit.h"
#include "transfer/rtf.h"

namespace {

std::string rtfDocument(std::size_t bytes) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Helvetica;}}\\f0 ";
  while (rtf.size() < bytes) rtf += "Plain words {\\b bold} caf\\'e9 \\u8212? and more text.\\par\n";
  return rtf + "}";
}

std::string htmlDocument(std::size_t bytes) {
  std::string html = "<html><body>";
  while (html.size() < bytes) html += "<p>Plain words <b>bold</b> caf\xC3\xA9 \xE2\x80\x94 and more text.</p>\n";
  return html + "</body></html>";
}

void BM_RtfToHtml(benchmark::State& state) {
  std::string doc = rtfDocument(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(norv::rtfToHtml(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_RtfToHtml)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_HtmlToRtf(benchmark::State& state) {
  std::string doc = htmlDocument(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(norv::htmlToRtf(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_HtmlToRtf)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_InPlaceEditVerify(benchmark::State& state) {
  using namespace norv;
  auto length = static_cast<std::size_t>(state.range(0));
  VirtualClock clock;
  EventLoop loop(clock, true);
  auto desktop = SimDesktop::create(loop);
  Platform p = desktop->platform();
  SimApp& app = desktop->addApp(900, "com.example.Big", "Big");
  std::u16string text(length, u'a');
  text.replace(length / 2, 5, u"wrold");
  auto field = desktop->addTextArea(app, desktop->addWindow(app, "w", {0, 0, 10, 10}), text, {0, 0, 10, 10});
  desktop->setFocus(app, field);
  for (auto _ : state) {
    state.PauseTiming();
    desktop->setValue(*field, text);
    auto target = *NorvInPlaceEdit::captureTarget(*p.accessibility, 900);
    target.range = {static_cast<std::int64_t>(length / 2), 5};
    state.ResumeTiming();
    auto outcome = NorvInPlaceEdit::apply(*p.accessibility, loop, target, u"wrold", u"world", {{0, 5, u"world"}}, 0.1);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_InPlaceEditVerify)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
