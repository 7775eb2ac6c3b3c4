// Suggestion requests through the real binary: a finished sentence typed into the demo editor (its
// text emptied first) is sent to the host once typing pauses, the host's answer becomes a mark, and a
// sentence deleted before its answer is withdrawn.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/sim/sim_desktop.h"
#include "process/process_support.h"

namespace norv::testing {
namespace {

// The demo desktop with an empty editor, written into a private folder beside the control socket.
struct EmptyEditorDesktop : SocketFolder {
  EmptyEditorDesktop() : SocketFolder("norv-suggest") {
    if (dir.empty()) return;
    Json description = SimDesktop::demoDescription();
    description["apps"][0]["windows"][0]["elements"][0]["children"][0]["value"] = "";
    std::ofstream(descriptionPath()) << description.dump();
  }
  std::string descriptionPath() const { return path("desktop.json"); }
};

// The event under "liveCheck" when it is `kind`, else null.
Json liveCheckEvent(const std::string& line, const std::string& kind) {
  auto value = parseJsonLine(line);
  if (!value || !value->is_object() || !value->contains("liveCheck")) return Json();
  const Json& event = (*value)["liveCheck"];
  return event.value("event", "") == kind ? event : Json();
}

bool isUpperUUID(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    char c = id[i];
    if (hyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool itemShown(const Json& state, const std::string& id) {
  for (const auto& panel : state.value("panels", Json::array()))
    for (const auto& item : panel.value("items", Json::array()))
      if (item == id) return true;
  return false;
}

TEST(LiveCheckHostProcess, ATypedSentenceIsSentAnsweredAndADeletedOneWithdrawn) {
  EmptyEditorDesktop desktop;
  ASSERT_FALSE(desktop.dir.empty());
  ObserverSession observer(
      {"NORV_OBSERVER_DESKTOP=" + desktop.descriptionPath(), "NORV_OBSERVER_CONTROL=" + desktop.socket()});
  ASSERT_TRUE(observer.started());
  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"suggestions":true})");
  ASSERT_TRUE(request(desktop.socket(), Json{{"op", "state"}}, 15)) << observer.err();

  const std::string first = "We will meat the team tomorrow.";
  auto typed = request(desktop.socket(), Json{{"op", "type"}, {"text", first}}, 15);
  ASSERT_TRUE(typed && (*typed)["ok"] == true) << observer.err();
  // The next "suggest" line; each one's event is kept in `suggests`.
  std::vector<Json> suggests;
  auto nextSuggest = [&] {
    return observer.waitForLine(
        [&](const std::string& l) {
          Json event = liveCheckEvent(l, "suggest");
          if (!event.is_null()) suggests.push_back(event);
          return !event.is_null();
        },
        15);
  };
  auto line = nextSuggest();
  ASSERT_TRUE(line) << observer.err();
  ASSERT_EQ(suggests.size(), 1u);
  const Json& asked = suggests[0];
  const std::string id = asked.value("requestId", "");
  EXPECT_TRUE(isUpperUUID(id)) << id;
  EXPECT_EQ(asked["sentences"], Json::array({first})) << *line;
  EXPECT_EQ(asked["bundleID"], "com.example.TextEdit");
  EXPECT_EQ(asked["appName"], "TextEdit");
  EXPECT_EQ(asked["windowTitle"], "Notes");
  EXPECT_FALSE(asked.contains("mode"));

  // The host's answer is taken: its suggestion becomes a mark over "meat".
  observer.send(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT"},
                     {"requestId", id},
                     {"results",
                      {{{"sentence", first},
                        {"suggestions", {{{"start", 8}, {"end", 12}, {"replacement", "meet"}, {"reason", "Word choice"}}}}}}}}
                    .dump());
  bool marked = false;
  for (int i = 0; i < 100 && !marked; ++i) {
    if (auto state = request(desktop.socket(), Json{{"op", "state"}}, 15)) marked = itemShown(*state, "suggestion:8:meat");
    if (!marked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(marked) << observer.err();

  // A second sentence, asked for alone; deleted before an answer, it is withdrawn.
  const std::string second = " Bring all the printed notes.";
  typed = request(desktop.socket(), Json{{"op", "type"}, {"text", second}}, 15);
  ASSERT_TRUE(typed && (*typed)["ok"] == true) << observer.err();
  line = nextSuggest();
  ASSERT_TRUE(line) << observer.err();
  ASSERT_EQ(suggests.size(), 2u);
  EXPECT_EQ(suggests[1]["sentences"], Json::array({"Bring all the printed notes."}));
  const std::string secondID = suggests[1].value("requestId", "");
  EXPECT_TRUE(isUpperUUID(secondID) && secondID != id) << secondID;

  auto selected = request(desktop.socket(), Json{{"op", "select"},
                                                 {"location", first.size()},
                                                 {"length", second.size()}}, 15);
  ASSERT_TRUE(selected && (*selected)["ok"] == true);
  auto deleted = request(desktop.socket(), Json{{"op", "key"}, {"code", 51}}, 15);  // Backspace
  ASSERT_TRUE(deleted && (*deleted)["ok"] == true);
  line = observer.waitForLine([](const std::string& l) { return !liveCheckEvent(l, "suggest-cancel").is_null(); }, 15);
  ASSERT_TRUE(line) << observer.err();
  EXPECT_EQ(liveCheckEvent(*line, "suggest-cancel"), (Json{{"event", "suggest-cancel"}, {"requestId", secondID}}));

  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing
