// The selection road through the real binary: the demo desktop driven over its control socket.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "core/json.h"
#include "process/process_support.h"

namespace norv::testing {
namespace {

bool hasKeyValue(const std::string& line, const std::string& fragment) { return line.find(fragment) != std::string::npos; }

TEST(SelectionProcess, OptionDragRetrievalAndApplyEditsThroughTheControlChannel) {
  char dir[] = "/tmp/norv-selection-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string socket = std::string(dir) + "/control.sock";
  {
    ObserverSession observer({"NORV_OBSERVER_CONTROL=" + socket});
    ASSERT_TRUE(observer.started());
    ASSERT_TRUE(controlRequest(socket, R"({"op":"state"})"));

    // An Option-drag that leaves "meeting" selected in TextEdit's note.
    auto drag = controlRequest(socket, R"({"op":"drag","from":{"x":220,"y":160},"to":{"x":300,"y":160},)"
                                       R"("duration":0.2,"modifiers":["option"],"selects":{"location":4,"length":7}})");
    ASSERT_TRUE(drag);
    EXPECT_TRUE(hasKeyValue(*drag, R"("ok":true)")) << *drag;
    auto selection = observer.waitForLine([](const std::string& l) { return hasKeyValue(l, R"("text":"meeting")"); });
    ASSERT_TRUE(selection) << observer.err();
    auto payload = parseJsonLine(*selection);
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["bundleID"], "com.example.TextEdit");
    EXPECT_EQ((*payload)["isEditable"], true);
    EXPECT_EQ((*payload)["modifiers"], Json::array({"option"}));
    EXPECT_EQ((*payload)["position"], (Json{{"x", 300}, {"y", 160}}));
    EXPECT_EQ((*payload)["window"]["windowTitle"], "Notes");

    observer.send(R"({"type":"NORV_OBSERVER_RETRIEVE_SELECTION","requestId":"r1"})");
    auto retrieved = observer.waitForLine([](const std::string& l) { return hasKeyValue(l, "RETRIEVE_SELECTION_ACK"); });
    ASSERT_TRUE(retrieved) << observer.err();
    EXPECT_EQ(parseJsonLine(*retrieved)->value("text", ""), "meeting");

    observer.send(R"({"type":"NORV_OBSERVER_APPLY_EDITS","requestId":"e1","pid":501,"original":"meeting",)"
                  R"("text":"session","edits":[{"start":0,"end":7,"text":"session"}]})");
    auto applied = observer.waitForLine([](const std::string& l) { return hasKeyValue(l, "APPLY_EDITS_ACK"); });
    ASSERT_TRUE(applied) << observer.err();
    auto ack = parseJsonLine(*applied);
    EXPECT_EQ((*ack)["code"], "IN_PLACE_OK");
    EXPECT_EQ((*ack)["status"], "ok");

    auto state = controlRequest(socket, R"({"op":"state"})");
    ASSERT_TRUE(state);
    auto desktop = parseJsonLine(*state);
    ASSERT_TRUE(desktop);
    std::string value;
    for (const auto& app : (*desktop)["apps"])
      if (app.value("pid", 0) == 501) value = app["focused"].value("value", "");
    EXPECT_EQ(value.rfind("The session is on Tuesday.", 0), 0u) << value;

    EXPECT_EQ(observer.finish(), 0);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norv::testing
