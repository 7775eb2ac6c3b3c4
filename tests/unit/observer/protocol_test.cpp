#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/observer_harness.h"

namespace norv {
namespace {

using testing::ObserverHarness;
using testing::Env;

// Records which live-check handler got which command.
class RecordingLiveCheck final : public LiveCheckCommands {
 public:
  std::vector<std::pair<std::string, Json>> calls;
  void handleCommand(const Json& c) override { calls.emplace_back("command", c); }
  void handleApply(const Json& c) override { calls.emplace_back("apply", c); }
  void handleIgnore(const Json& c) override { calls.emplace_back("ignore", c); }
  void handleAssistResult(const Json& c) override { calls.emplace_back("assist", c); }
  void handleReadabilityResult(const Json& c) override { calls.emplace_back("readability", c); }
  void handleSuggestResult(const Json& c) override { calls.emplace_back("suggest", c); }
};

struct Dispatch : ::testing::Test {
  ObserverHarness h{Env{{"NORV_OBSERVER_DEBUG", "1"}}};
  std::shared_ptr<RecordingLiveCheck> engine = std::make_shared<RecordingLiveCheck>();
  int enginesMade = 0;
  void SetUp() override {
    h.makeLiveCheck = [this](LiveCheckCallbacks) {
      ++enginesMade;
      return engine;
    };
    h.start();
    h.err.clear();
  }
  std::optional<std::string> pastedText() {
    auto text = h.desktop->pasteboard.dataForType(PasteboardType::PlainText);
    return text;
  }
};

TEST_F(Dispatch, LiveCheckCommandsReachTheEngineMadeOnFirstUse) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT", "suggest"},
      {"NORV_OBSERVER_LIVE_CHECK", "command"},
      {"NORV_OBSERVER_LIVE_CHECK_APPLY", "apply"},
      {"NORV_OBSERVER_LIVE_CHECK_IGNORE", "ignore"},
      {"NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT", "assist"},
      {"NORV_OBSERVER_LIVE_CHECK_READABILITY_RESULT", "readability"},
  };
  EXPECT_FALSE(h.observer->shell.liveCheckEngine);
  for (const auto& [type, handler] : table) {
    h.send("{\"type\":\"" + type + "\",\"extra\":[1,2]}");
    ASSERT_FALSE(engine->calls.empty());
    EXPECT_EQ(engine->calls.back().first, handler);
    EXPECT_EQ(engine->calls.back().second["extra"], Json::parse("[1,2]"));
  }
  EXPECT_EQ(enginesMade, 1);
  EXPECT_TRUE(h.outLines().empty());
}

TEST_F(Dispatch, UnknownTypesAreIgnoredWithADebugLine) {
  auto changes = h.desktop->pasteboard.changeCount();
  h.send("{\"type\":\"norv_observer_health_check\"}");
  h.send("{\"type\":\"SOMETHING\"}");
  EXPECT_TRUE(h.outLines().empty());
  auto err = h.errLines();
  ASSERT_EQ(err.size(), 2u);
  EXPECT_NE(err[0].find("] ignored unknown command type=norv_observer_health_check"), std::string::npos);
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), changes);  // nothing pasted
  EXPECT_TRUE(h.errorReports().empty());
}

TEST_F(Dispatch, EveryNonCommandLineIsAPasteRequest) {
  // Each gets a debug line with its length and why it is not a command, never its text.
  struct Case {
    std::string line;
    std::string text;
    std::optional<std::string> html;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"{\"type\":5,\"text\":\"hiya\"}", "hiya", std::nullopt, "\"type\" is not a string"},
      {"{\"text\":\"hiya\",\"appPID\":123}", "hiya", std::nullopt, "no \"type\""},
      {"{\"html\":\"b\"}", "{\"html\":\"b\"}", "b", "no \"type\""},
      {"{\"text\":7}", "{\"text\":7}", std::nullopt, "no \"type\""},
      {"", "", std::nullopt, "not JSON"},
      {"plain words", "plain words", std::nullopt, "not JSON"},
      {"{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",}", "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",}", std::nullopt,
       "not JSON"},
      {"[1,2]", "[1,2]", std::nullopt, "not a JSON object"},
      {"\"bare\"", "\"bare\"", std::nullopt, "not JSON"},
      {"{\"text\":\"a/b\",\"html\":\"<b>x</b>\"}", "a/b", "<b>x</b>", "no \"type\""},
  };
  for (const auto& c : cases) {
    h.err.clear();
    h.send(c.line);
    EXPECT_EQ(pastedText(), c.text) << c.line;
    EXPECT_EQ(h.desktop->pasteboard.dataForType(PasteboardType::Html), c.html) << c.line;
    const auto err = h.errLines();
    const std::string expected =
        "pasting a line that is not a command: " + std::to_string(c.line.size()) + " bytes, " + c.why;
    EXPECT_TRUE(std::any_of(err.begin(), err.end(), [&](const std::string& l) { return l.ends_with(expected); }))
        << c.line << " -> " << ::testing::PrintToString(err);
    if (c.text.size() > 3) {
      for (const auto& l : err) EXPECT_EQ(l.find(c.text), std::string::npos) << l;
    }
  }
}

// What a host sends when it cuts a string inside an emoji is still the command it names.
TEST_F(Dispatch, ACommandWithALoneSurrogateEscapeIsNotPasted) {
  auto changes = h.desktop->pasteboard.changeCount();
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT","results":[{"sentence":"I like cake.",)"
         R"("suggestions":[{"start":0,"end":1,"replacement":"We","reason":"cut \ud83d"}]}]})");
  ASSERT_EQ(engine->calls.size(), 1u);
  EXPECT_EQ(engine->calls[0].first, "suggest");
  EXPECT_EQ(engine->calls[0].second["results"][0]["suggestions"][0]["reason"], "cut \uFFFD");
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), changes);
}

// A command nested too deep to read is refused with a report; a too-deep line that names no command
// is pasted whole, as any line the reader does not take.
TEST_F(Dispatch, TooDeepCommandsAreRefusedNeverPasted) {
  const std::string deep = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  auto changes = h.desktop->pasteboard.changeCount();
  for (const std::string& line : {R"({"type":"NORV_OBSERVER_HEALTH_CHECK","a":)" + deep + "}",
                                 R"({"a":)" + deep + R"(,"type":"NORV_OBSERVER_LIVE_CHECK_APPLY"})"}) {
    h.send(line);
    EXPECT_EQ(h.desktop->pasteboard.changeCount(), changes);
    auto reports = h.errorReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back()["code"], "INPUT_LINE_TOO_DEEP");
    EXPECT_EQ(reports.back()["context"]["bytes"], line.size());
    EXPECT_EQ(reports.back()["context"]["limitDepth"], kMaxJsonDepth);
  }
  EXPECT_EQ(h.errorReports()[0]["context"]["type"], "NORV_OBSERVER_HEALTH_CHECK");
  EXPECT_TRUE(h.outLines().empty());
  EXPECT_TRUE(engine->calls.empty());
  const std::string notCommand = R"({"text":"hi","a":)" + deep + "}";
  h.send(notCommand);
  EXPECT_EQ(pastedText(), notCommand);
  EXPECT_EQ(h.errorReports().size(), 2u);
}

TEST_F(Dispatch, PasteTargetIsAWhole32BitNumber) {
  const std::int32_t other = 502;
  ASSERT_NE(h.desktop->frontPID(), other);
  for (const std::string bad : {"\"502\"", "502.5", "true", "4294967798", "-9e99"}) {
    h.send("{\"text\":\"x\",\"appPID\":" + bad + "}");
    EXPECT_NE(h.desktop->frontPID(), other) << bad;
  }
  h.send("{\"text\":\"x\",\"appPID\":502.0}");
  h.loop.runUntilIdle(5);
  EXPECT_EQ(h.desktop->frontPID(), other);
}

TEST_F(Dispatch, WriterEscapesSlashesAndRefusesNonFiniteNumbers) {
  h.observer->emitProtocolPayload({{"path", "a/b"}, {"z", {{"b", 1}, {"a", 2.5}}}}, "test-op");
  ASSERT_EQ(h.outLines().size(), 1u);
  EXPECT_EQ(h.outLines()[0], "{\"path\":\"a\\/b\",\"z\":{\"a\":2.5,\"b\":1}}");
  h.observer->emitProtocolPayload({{"value", {1, std::nan("")}}}, "drag-event");
  EXPECT_EQ(h.outLines().size(), 1u);
  auto reports = h.errorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["code"], "PROTOCOL_PAYLOAD_INVALID");
  EXPECT_EQ(reports[0]["message"], "protocol payload cannot be serialized");
  EXPECT_EQ(reports[0]["context"], Json({{"operation", "drag-event"}}));
  h.observer->emitProtocolPayload({{"bad", std::string("\xff")}}, "x");
  EXPECT_EQ(h.errorReports().back()["code"], "PROTOCOL_PAYLOAD_ENCODING_FAILED");
}

}  // namespace
}  // namespace norv
