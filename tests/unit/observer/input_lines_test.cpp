// The standard-input reader's bound on waiting lines, and lines refused for their length.
#include <gtest/gtest.h>

#include "support/observer_harness.h"
#include "support/sim_observer_deps.h"

namespace norv {
namespace {

// Health checks, with one over-long line among them; counts what was read.
class CountingReader final : public LineReader {
 public:
  CountingReader(int lines, int refusedAt) : lines_(lines), refusedAt_(refusedAt) {}
  std::optional<InputLine> readLine() override {
    if (read_ >= lines_) return std::nullopt;
    const int i = read_++;
    if (i == refusedAt_) return InputLine{"", kMaxInputLineBytes + 1};
    return InputLine{"{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"" + std::to_string(i) + "\"}", 0};
  }
  int read() const { return read_; }

 private:
  int lines_, refusedAt_, read_ = 0;
};

// A burst far larger than the bound: the reader stops while the main loop is behind and is started
// again once it has caught up; every line is answered once, in order, then the process exits.
TEST(InputLines, ReaderWaitsWhileManyLinesWaitAndLosesNone) {
  testing::ObserverHarness h;
  constexpr int kLines = 5000, kRefused = 2500;
  CountingReader reader(kLines, kRefused);
  ObserverDeps deps = testing::simObserverDeps(h.loop, h.background, *h.desktop, h.out, h.err);
  deps.input = &reader;
  int exitStatus = -1;
  deps.exitProcess = [&](int status) { exitStatus = status; };
  const auto changes = h.desktop->pasteboard.changeCount();
  auto observer = NorvObserver::create(std::move(deps));

  std::size_t mostWaiting = 0;
  for (int round = 0; round < 100 && exitStatus < 0; ++round) {
    h.background.runAll();  // the reader, until it stops by itself
    mostWaiting = std::max(mostWaiting, static_cast<std::size_t>(reader.read()) - h.out.lines().size());
    if (reader.read() < kLines) {
      EXPECT_EQ(h.background.pending(), 0u) << "stopped: nothing reads on";
    }
    h.loop.runFor(0.1);
  }
  EXPECT_EQ(exitStatus, 0);
  EXPECT_LE(mostWaiting, 1024u + 1);
  EXPECT_GT(mostWaiting, 500u);
  const auto lines = h.out.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines - 1));
  for (int i = 0, answer = 0; i < kLines; ++i) {
    if (i == kRefused) continue;
    EXPECT_EQ(parseJsonLine(lines[answer++])->at("requestId"), std::to_string(i));
  }
  auto reports = h.errorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["code"], "INPUT_LINE_TOO_LONG");
  EXPECT_EQ(reports[0]["context"]["bytes"], kMaxInputLineBytes + 1);
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), changes) << "nothing pasted";
}

// Lines given in advance, counting how many were read.
class ScriptCountingReader final : public LineReader {
 public:
  explicit ScriptCountingReader(std::vector<std::string> lines) : script_(std::move(lines)) {}
  std::optional<InputLine> readLine() override {
    auto line = script_.readLine();
    if (line) ++read_;
    return line;
  }
  int read() const { return read_; }

 private:
  ScriptedLineReader script_;
  int read_ = 0;
};

// The live check's preparation starts on the reader's thread once, right after the first line that
// names a live-check command (any of them) is read, before the main loop handles any line.
TEST(InputLines, FirstLiveCheckLineStartsItsPreparationOnce) {
  const std::string health = R"({"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"h"})";
  const std::string apply = R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","id":"x"})";
  const std::string on = R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})";
  struct Case {
    std::vector<std::string> lines;
    int readAtCall;  // 0: never called
  };
  const Case cases[] = {
      {{health, health}, 0},
      {{health, on, health, on}, 2},
      {{apply, on}, 1},
  };
  for (const Case& c : cases) {
    testing::ObserverHarness h;
    ScriptCountingReader reader(c.lines);
    ObserverDeps deps = testing::simObserverDeps(h.loop, h.background, *h.desktop, h.out, h.err);
    deps.input = &reader;
    deps.exitProcess = [](int) {};
    int calls = 0, readAtCall = 0;
    std::size_t answeredAtCall = 0;
    deps.prepareLiveCheck = [&] {
      ++calls;
      readAtCall = reader.read();
      answeredAtCall = h.out.lines().size();
    };
    auto observer = NorvObserver::create(std::move(deps));
    h.background.runAll();
    h.loop.runFor(0.1);
    EXPECT_EQ(calls, c.readAtCall ? 1 : 0) << c.lines.size();
    EXPECT_EQ(readAtCall, c.readAtCall);
    EXPECT_EQ(answeredAtCall, 0u);
  }
}

}  // namespace
}  // namespace norv
