// A fix typed into web content through the real binary and its control channel: a misspelling typed
// into the demo browser's comment field is fixed in patches by the host's apply command.
#include <gtest/gtest.h>

#include "process/process_support.h"

namespace norv::testing {
namespace {

std::string browserText(const Json& state) { return focusedValue(state, 502); }

TEST(LiveCheckWebFixProcess, AnAppliedFixIsTypedIntoTheBrowserFieldInPatchesAndVerified) {
  SocketFolder folder("norv-webfix");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket()});
  ASSERT_TRUE(observer.started());
  ASSERT_TRUE(request(folder.socket(), Json{{"op", "front"}, {"pid", 502}})) << observer.err();
  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");

  auto typed = request(folder.socket(), Json{{"op", "type"}, {"text", "Plese send it today. "}}, 20);
  ASSERT_TRUE(typed && (*typed)["ok"] == true) << observer.err();
  ASSERT_TRUE(pollState(folder.socket(), [](const Json& s) { return marked(s, "spelling:0:Plese"); }))
      << observer.err();

  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":"spelling:0:Plese","replacement":"Please"})");
  auto applied = observer.waitForLine(
      [](const std::string& line) { return line.find(R"("event":"applied")") != std::string::npos; });
  ASSERT_TRUE(applied) << observer.err();
  EXPECT_EQ(*applied,
            R"({"liveCheck":{"code":"LIVE_CHECK_PATCHED","event":"applied","issueId":"spelling:0:Plese","kind":"spelling","ok":true,"source":"spellchecker"}})");
  auto state = request(folder.socket(), Json{{"op", "state"}});
  ASSERT_TRUE(state);
  EXPECT_EQ(browserText(*state), "Please send it today. ");
  // The user's clipboard is back.
  EXPECT_EQ((*state)["pasteboard"]["items"][0].value("public.utf8-plain-text", ""), "earlier clipboard");

  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing
