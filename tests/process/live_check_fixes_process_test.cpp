// Fixes through the real binary and its control channel: a misspelling typed into the demo editor is
// fixed by the host's apply command (one "applied" line, the editor's text holds the fix), and
// another is ignored (one "ignored" line, its mark gone).
#include <gtest/gtest.h>

#include "process/process_support.h"

namespace norv::testing {
namespace {

// The id of the marked item whose original is `word`; empty when none.
std::string markedWord(const Json& state, const std::string& word) {
  for (const auto& id : markedItems(state))
    if (isItemOf(id, word)) return id;
  return {};
}

TEST(LiveCheckFixesProcess, AnAppliedSpellingFixLandsInTheEditorAndAnIgnoredOneLosesItsMark) {
  SocketFolder folder("norv-fixes");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket()});
  ASSERT_TRUE(observer.started());
  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
  ASSERT_TRUE(request(folder.socket(), Json{{"op", "state"}})) << observer.err();

  // The caret is at the start of the editor's text.
  auto typed = request(folder.socket(), Json{{"op", "type"}, {"text", "Plese send it. Wrok "}}, 20);
  ASSERT_TRUE(typed && (*typed)["ok"] == true) << observer.err();
  auto state = pollState(folder.socket(), [](const Json& s) {
    return marked(s, "spelling:0:Plese") && marked(s, "spelling:15:Wrok");
  });
  ASSERT_TRUE(state) << observer.err();
  const std::string before = editorText(*state);
  ASSERT_EQ(before.rfind("Plese send it. Wrok ", 0), 0u) << before;

  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":"spelling:0:Plese","replacement":"Please"})");
  // Every line up to the health check's answer, which the observer writes after the fix.
  auto lines = linesUntilAnswered(observer, "after-apply");
  ASSERT_TRUE(lines);
  const auto applied = linesWith(*lines, R"("event":"applied")");
  ASSERT_EQ(applied.size(), 1u) << observer.err();
  EXPECT_EQ(applied[0],
            R"({"liveCheck":{"code":"IN_PLACE_OK","event":"applied","issueId":"spelling:0:Plese","kind":"spelling","ok":true,"source":"spellchecker"}})");
  auto fixed = request(folder.socket(), Json{{"op", "state"}});
  ASSERT_TRUE(fixed);
  EXPECT_EQ(editorText(*fixed), "Please" + before.substr(5));

  // The fixed word's mark goes with the refresh; the other one moves by the added letter (its id is
  // made afresh by the next check).
  state = pollState(folder.socket(), [](const Json& s) {
    return markedWord(s, "Plese").empty() && markedWord(s, "Wrok") == "spelling:16:Wrok";
  });
  ASSERT_TRUE(state) << observer.err();

  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_IGNORE","issueId":"spelling:16:Wrok"})");
  auto ignored = observer.waitForLine(
      [](const std::string& line) { return line.find(R"("event":"ignored")") != std::string::npos; });
  ASSERT_TRUE(ignored) << observer.err();
  EXPECT_EQ(*ignored,
            R"({"liveCheck":{"event":"ignored","issueId":"spelling:16:Wrok","kind":"spelling","source":"spellchecker"}})");
  EXPECT_TRUE(pollState(folder.socket(), [](const Json& s) { return markedWord(s, "Wrok").empty(); }))
      << observer.err();
  auto last = request(folder.socket(), Json{{"op", "state"}});
  ASSERT_TRUE(last);
  EXPECT_EQ(editorText(*last), editorText(*fixed));  // ignoring changes no text

  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing
