// The live-check command: every key of the command as one table, then what a change of setting
// empties and schedules.
#include <gtest/gtest.h>

#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {

using Actions = std::vector<NorvLiveCardAction>;
const NorvLiveCardAction kDefault = NorvLiveCheck::defaultAction;
const NorvLiveCardAction kCustom{"tone", "Tone", std::nullopt, std::nullopt};

struct Row {
  const char* name;
  const char* command;  // after a first command that set blocked ["a.b"], actions [kCustom], every flag on
  bool enabled;
  std::set<std::string> blocked;
  Actions actions;
  bool local, server, suggestions, handoff;
};

class LiveCheckCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.makeLiveCheck = rig.factory(h.loop, h.desktop->platform());
    h.start();
  }
  void send(const std::string& json) { h.send(json); }
  NorvLiveCheck& engine() { return *rig.engine; }

  ObserverHarness h;
  LiveCheckRig rig;
};

TEST_F(LiveCheckCommandTest, EveryKeyOfTheCommand) {
  const char* first =
      R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"blockedBundleIDs":["a.b"],)"
      R"("actions":[{"id":"tone","label":"Tone"}],"local":false,"check":true,"suggestions":true,"extensionHandoff":true})";
  const std::vector<Row> rows = {
      {"bare command: off, list emptied, actions kept, flags to defaults", R"({"type":"NORV_OBSERVER_LIVE_CHECK"})",
       false, {}, {kCustom}, true, false, false, false},
      {"same configuration again", first, true, {"a.b"}, {kCustom}, false, true, true, true},
      {"enabled as a string is off", R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":"true"})", false, {}, {kCustom},
       true, false, false, false},
      {"enabled as 1 is off", R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":1})", false, {}, {kCustom}, true,
       false, false, false},
      {"flags only as JSON true",
       R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"check":1,"suggestions":"true","extensionHandoff":{},"local":"false"})",
       true, {}, {kCustom}, true, false, false, false},
      {"blocked list with a non-string counts as absent",
       R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"blockedBundleIDs":["x.y",3]})", true, {}, {kCustom}, true,
       false, false, false},
      {"blocked list replaced as a set",
       R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"blockedBundleIDs":["x.y","x.y","z"]})", true,
       {"x.y", "z"}, {kCustom}, true, false, false, false},
      {"empty actions give the default", R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"actions":[]})", true, {},
       {kDefault}, true, false, false, false},
      {"actions without a valid id and label give the default",
       R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"actions":[{"id":"","label":"L"},{"id":"i"},{"id":3,"label":"L"}]})",
       true, {}, {kDefault}, true, false, false, false},
      {"actions with a non-object are absent",
       R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"actions":[{"id":"i","label":"L"},"x"]})", true, {},
       {kCustom}, true, false, false, false},
      {"actions not an array are absent", R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"actions":{"id":"i"}})",
       true, {}, {kCustom}, true, false, false, false},
      {"action fields: blank id kept, symbol only as string, number cut toward zero, only a number in range",
       R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"actions":[)"
       R"({"id":" ","label":"A","symbol":"","number":2.9},)"
       R"({"id":"b","label":"B","symbol":7,"number":"2"},)"
       R"({"id":"c","label":"C","symbol":"star","number":-3.7},)"
       R"({"id":"d","label":"D","number":1e300},)"
       R"({"id":"e","label":"E","number":true},)"
       R"({"id":"b","label":"B","symbol":7,"number":"2"}]})",
       true, {},
       {{" ", "A", "", 2}, {"b", "B", std::nullopt, std::nullopt}, {"c", "C", "star", -3},
        {"d", "D", std::nullopt, std::nullopt}, {"e", "E", std::nullopt, std::nullopt},
        {"b", "B", std::nullopt, std::nullopt}},
       true, false, false, false},
      {"number is a signed 64-bit integer: past 32 bits kept, past 64 bits absent",
       R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"actions":[)"
       R"({"id":"a","label":"A","number":3000000000},)"
       R"({"id":"b","label":"B","number":-3000000000.5},)"
       R"({"id":"c","label":"C","number":9223372036854775807},)"
       R"({"id":"d","label":"D","number":9223372036854775808},)"
       R"({"id":"e","label":"E","number":9.3e18}]})",
       true, {},
       {{"a", "A", std::nullopt, 3000000000}, {"b", "B", std::nullopt, -3000000000},
        {"c", "C", std::nullopt, INT64_MAX}, {"d", "D", std::nullopt, std::nullopt},
        {"e", "E", std::nullopt, std::nullopt}},
       true, false, false, false},
      {"local false", R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"local":false})", true, {}, {kCustom}, false,
       false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ObserverHarness oh;
    LiveCheckRig fresh;  // its overlay goes before the desktop it stands on
    oh.makeLiveCheck = fresh.factory(oh.loop, oh.desktop->platform());
    oh.start();
    oh.send(first);
    oh.send(row.command);
    const NorvLiveCheck& e = *fresh.engine;
    EXPECT_EQ(e.settings.enabled, row.enabled);
    EXPECT_EQ(e.settings.blockedBundleIDs, row.blocked);
    EXPECT_EQ(e.settings.cardActions, row.actions);
    ASSERT_TRUE(fresh.overlay);
    EXPECT_EQ(fresh.overlay->actions, row.actions);  // handed to the overlay every time
    EXPECT_EQ(e.settings.localCheck, row.local);
    EXPECT_EQ(e.settings.serverCheck, row.server);
    EXPECT_EQ(e.settings.suggestionsEnabled, row.suggestions);
    EXPECT_EQ(e.settings.extensionHandoff, row.handoff);
    EXPECT_EQ(e.ticking.tickTimer != nullptr, row.enabled);
  }
}

// The handling above stays; the debug log names each member of the wrong type and the type it needs.
TEST_F(LiveCheckCommandTest, MembersOfTheWrongTypeAreNamedInTheDebugLog) {
  h.observer->settings.debugEnabled = true;
  const std::string prefix = "live check: NORV_OBSERVER_LIVE_CHECK dropped: ";
  struct Case {
    const char* command;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":"true"})", {"enabled is not a boolean: checking is off"}},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"blockedBundleIDs":"com.example.TextEdit"})",
       {"blockedBundleIDs is not a list of strings: no application is blocked"}},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"blockedBundleIDs":["x.y",3],"actions":[{"id":"i","label":"L"},"x"]})",
       {"blockedBundleIDs is not a list of strings: no application is blocked",
        "actions is not a list of objects: the earlier actions stay"}},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"local":"false","check":1,"suggestions":null,)"
       R"("readabilityReset":0,"resetResults":"yes","extensionHandoff":{}})",
       {"local is not a boolean: taken as true", "check is not a boolean: taken as false",
        "suggestions is not a boolean: taken as false", "readabilityReset is not a boolean: taken as false",
        "resetResults is not a boolean: taken as false", "extensionHandoff is not a boolean: taken as false"}},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":false,"local":false,"check":true,"suggestions":true,)"
       R"("blockedBundleIDs":[],"actions":[],"readabilityReset":true,"resetResults":false,"extensionHandoff":true})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    h.err.clear();
    send(c.command);
    std::vector<std::string> lines;
    for (const auto& line : h.errLines())
      if (auto at = line.find(prefix); at != std::string::npos) lines.push_back(line.substr(at + prefix.size()));
    for (auto& line : lines)
      if (!line.empty() && line.back() == '\n') line.pop_back();
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(LiveCheckCommandTest, EnabledTwiceStartsOnceAndHandsTheMarksAgain) {
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
  auto timer = engine().ticking.tickTimer;
  ASSERT_TRUE(timer);
  engine().marks.lastItems = {NorvLiveOverlayItem{"x", "spelling", u"x", {}, {}, std::nullopt, std::nullopt}};
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
  EXPECT_EQ(engine().ticking.tickTimer, timer);
  EXPECT_TRUE(engine().marks.lastItems.empty());
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK"})");
  EXPECT_FALSE(timer->isValid());
  EXPECT_FALSE(engine().ticking.tickTimer);
}

TEST_F(LiveCheckCommandTest, SettingsEmptyCachesOnlyWhenTheyChange) {
  auto fill = [&] {
    engine().caches.spelling[u"a"] = {};
    engine().caches.grammar[u"a"] = {};
    engine().grammarQueue.grammarAttempts[u"a"] = 1;
    engine().caches.suggested[u"a"] = {};
    engine().requests.suggestRequested.insert(u"a");
    engine().caches.style[u"a"] = {};
    engine().requests.styleRequested.insert(u"a");
  };
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK"})");
  fill();
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK"})");  // nothing changed
  EXPECT_EQ(engine().caches.spelling.size(), 1u);
  EXPECT_EQ(engine().caches.suggested.size(), 1u);
  EXPECT_EQ(engine().caches.style.size(), 1u);

  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","local":false})");
  EXPECT_TRUE(engine().caches.spelling.empty());
  EXPECT_TRUE(engine().caches.grammar.empty());
  EXPECT_TRUE(engine().grammarQueue.grammarAttempts.empty());
  EXPECT_EQ(engine().caches.suggested.size(), 1u);

  fill();
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","local":false,"check":true})");
  EXPECT_EQ(engine().caches.spelling.size(), 1u);
  EXPECT_TRUE(engine().caches.suggested.empty());
  EXPECT_TRUE(engine().requests.suggestRequested.empty());

  fill();
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","local":false,"check":true,"suggestions":true})");
  EXPECT_TRUE(engine().caches.suggested.empty());
  EXPECT_EQ(engine().caches.style.size(), 1u);

  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","local":false,"check":true,"suggestions":true,"readabilityReset":true})");
  EXPECT_TRUE(engine().caches.style.empty());
  EXPECT_TRUE(engine().requests.styleRequested.empty());
}

TEST_F(LiveCheckCommandTest, ResetResultsCancelsEveryPendingRequest) {
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK"})");
  engine().requests.pendingSuggest = {{"R1", {u"a"}}, {"R2", {u"b"}}, {"R3", {u"c"}}};
  engine().caches.suggested[u"a"] = {};
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","resetResults":true})");
  auto cancels = rig.events("suggest-cancel");
  ASSERT_EQ(cancels.size(), 3u);
  EXPECT_EQ(cancels[0], (Json{{"event", "suggest-cancel"}, {"requestId", "R1"}}));
  EXPECT_TRUE(engine().requests.pendingSuggest.empty());
  EXPECT_TRUE(engine().caches.suggested.empty());
  EXPECT_EQ(rig.emitted.size(), 3u);  // checking is off: nothing else
}

TEST_F(LiveCheckCommandTest, StopOnANeverStartedEngineCreatesTheOverlayAndShowsNothing) {
  send(R"({"type":"NORV_OBSERVER_LIVE_CHECK"})");
  EXPECT_TRUE(engine().marks.overlay);
  ASSERT_TRUE(rig.overlay);
  EXPECT_TRUE(rig.overlay->items().empty());
  EXPECT_FALSE(rig.overlay->underlineWindow());  // no panel was ever built
  EXPECT_TRUE(h.desktop->control(Json{{"op", "state"}})["panels"].empty());
  EXPECT_TRUE(rig.emitted.empty());
  EXPECT_TRUE(h.outLines().empty());
}

}  // namespace
}  // namespace norv::testing
