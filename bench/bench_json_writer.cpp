// writeJson against nlohmann's dump() on the same value, so the ratio can be read side by side.
#include <string>

#include <benchmark/benchmark.h>

#include "core/json.h"

namespace {

using norv::Json;

Json selectionPayload() {
    std::string text;
    while (text.size() < 200) text += "The quick brown fox jumps over the lazy dog, see https://example.test/a/b. ";
    text.resize(200);
    return Json{
        {"text", text},
        {"bundleID", "org.example.editor"},
        {"isEditable", true},
        {"position", {{"x", 812.5}, {"y", 403.25}}},
        {"modifiers", {"shift", "option"}},
        {"urls", {"https://example.test/page", "file:///home/user/notes.txt"}},
        {"window", {{"title", "notes.txt \xE2\x80\x94 Editor"}, {"app", "Editor"}, {"appPID", 4242}}},
        {"timestamp", "2023-11-14T22:13:20.250Z"},
        {"trigger", "mouse-drag"},
        {"sequence", uint64_t{1234567}},
        {"address", "AXTextArea/0"},
        {"html", "<p>The quick brown fox</p>"},
        {"range", {{"location", 17}, {"length", 200}}},
        {"confidence", 0.93},
        {"source", "accessibility"},
    };
}

Json bigTextPayload() {
    // Mixed ASCII, slashes and multi-byte text, about 1 MB.
    const std::string chunk = "plain words and a path /usr/local/bin, caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC "
                              "\xF0\x9F\x98\x80 \"quoted\"\tand a line\n";
    std::string text;
    text.reserve(1 << 20);
    while (text.size() + chunk.size() <= (1 << 20)) text += chunk;
    Json v = selectionPayload();
    v["text"] = text;
    return v;
}

void run(benchmark::State& state, const Json& v, bool ours) {
    size_t bytes = 0;
    for (auto _ : state) {
        if (ours) {
            auto r = norv::writeJson(v);
            bytes = r.text.size();
            benchmark::DoNotOptimize(r);
        } else {
            auto s = v.dump();
            bytes = s.size();
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Selection_writeJson(benchmark::State& s) { static const Json v = selectionPayload(); run(s, v, true); }
void BM_Selection_nlohmannDump(benchmark::State& s) { static const Json v = selectionPayload(); run(s, v, false); }
void BM_BigText_writeJson(benchmark::State& s) { static const Json v = bigTextPayload(); run(s, v, true); }
void BM_BigText_nlohmannDump(benchmark::State& s) { static const Json v = bigTextPayload(); run(s, v, false); }

BENCHMARK(BM_Selection_writeJson);
BENCHMARK(BM_Selection_nlohmannDump);
BENCHMARK(BM_BigText_writeJson);
BENCHMARK(BM_BigText_nlohmannDump);

}  // namespace

BENCHMARK_MAIN();
