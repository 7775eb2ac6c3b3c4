// The grammar queue through the real binary: with the scripted system model answering, a finished
// sentence typed into the demo editor gets a grammar issue from the model, and the host's apply
// command fixes it in place.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/sim_desktop.h"
#include "process/process_support.h"

namespace norv::testing {
namespace {

TEST(LiveCheckGrammarProcess, AFinishedSentenceGetsTheModelsGrammarIssueAndTheApplyFixesIt) {
  SocketFolder folder("norv-grammar");
  ASSERT_FALSE(folder.dir.empty());
  // The demo desktop, its model also correcting the sentence the user will type.
  Json description = SimDesktop::demoDescription();
  description["languageModel"]["answers"]["She go to school every day."] = {{"corrected", "She goes to school every day."}};
  std::ofstream(folder.path("desktop.json")) << description.dump();
  ObserverSession observer({"NORV_OBSERVER_DESKTOP=" + folder.path("desktop.json"), "NORV_OBSERVER_CONTROL=" + folder.socket()});
  ASSERT_TRUE(observer.started());
  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
  ASSERT_TRUE(request(folder.socket(), Json{{"op", "state"}})) << observer.err();

  // The caret is at the start of the editor's text.
  auto typed = request(folder.socket(), Json{{"op", "type"}, {"text", "She go to school every day. "}}, 20);
  ASSERT_TRUE(typed && (*typed)["ok"] == true) << observer.err();
  auto state = pollState(folder.socket(), [](const Json& s) { return marked(s, "grammar:4:go"); });
  ASSERT_TRUE(state) << observer.err();
  const std::string before = editorText(*state);
  ASSERT_EQ(before.rfind("She go to school every day. The meeting", 0), 0u) << before;

  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":"grammar:4:go","replacement":"goes"})");
  auto lines = linesUntilAnswered(observer, "after-apply");
  ASSERT_TRUE(lines);
  const auto applied = linesWith(*lines, R"("event":"applied")");
  ASSERT_EQ(applied.size(), 1u) << observer.err();
  EXPECT_EQ(applied[0],
            R"({"liveCheck":{"code":"IN_PLACE_OK","event":"applied","issueId":"grammar:4:go","kind":"grammar","ok":true,"source":"apple"}})");
  auto fixed = request(folder.socket(), Json{{"op", "state"}});
  ASSERT_TRUE(fixed);
  EXPECT_EQ(editorText(*fixed), "She goes" + before.substr(6));
  // The fixed sentence is asked about anew and has nothing left to mark.
  EXPECT_TRUE(pollState(folder.socket(), [](const Json& s) { return !marked(s, "grammar:4:go"); })) << observer.err();

  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing
