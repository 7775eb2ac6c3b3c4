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

// The RTF of a paste request's HTML comes from a module the binary loads on that first copy.
TEST(SelectionProcess, PasteWithHtmlPutsItsRtfOnThePasteboard) {
  SocketFolder folder("norv-html");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket()});
  ASSERT_TRUE(observer.started());
  ASSERT_TRUE(controlRequest(folder.socket(), R"({"op":"state"})"));
  observer.send(R"({"text":"bold move","html":"<p><b>bold</b> move</p>"})");
  // Our copy stays on the pasteboard until the user's clipboard comes back 1.5 s later.
  std::string rtf;
  auto state = pollState(folder.socket(), [&](const Json& s) {
    for (const auto& item : s["pasteboard"]["items"])
      if (item.contains("public.rtf")) rtf = item["public.rtf"].get<std::string>();
    return !rtf.empty();
  });
  ASSERT_TRUE(state) << observer.err();
  EXPECT_TRUE(contains(rtf, "{\\b bold}")) << rtf;
  EXPECT_TRUE(contains(rtf, "move")) << rtf;
  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing
