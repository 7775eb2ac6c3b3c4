// A fix typed into web content through the real binary and its control channel: a misspelling typed
// into the demo browser's comment field is fixed in patches by the host's apply command.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/json.h"
#include "process/process_support.h"

namespace norv::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct SocketFolder {
  SocketFolder() {
    char tmpl[] = "/tmp/norv-webfix-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
  }
  ~SocketFolder() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  std::string socket() const { return dir + "/control.sock"; }
  std::string dir;
};

std::optional<Json> request(const std::string& socket, const Json& op, double timeoutSeconds = 10) {
  auto answer = controlRequest(socket, op.dump(), timeoutSeconds);
  if (!answer) return std::nullopt;
  return parseJsonLine(*answer);
}

std::optional<Json> pollState(const std::string& socket, const std::function<bool(const Json&)>& done,
                              double timeoutSeconds = 15) {
  auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (Clock::now() < deadline) {
    if (auto state = request(socket, Json{{"op", "state"}}); state && done(*state)) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

bool marked(const Json& state, const std::string& id) {
  for (const auto& panel : state.value("panels", Json::array()))
    if (panel.value("visible", false))
      for (const auto& item : panel.value("items", Json::array()))
        if (item == id) return true;
  return false;
}

std::string browserText(const Json& state) {
  for (const auto& app : state["apps"])
    if (app.value("pid", 0) == 502) return app["focused"].value("value", "");
  return {};
}

TEST(LiveCheckWebFixProcess, AnAppliedFixIsTypedIntoTheBrowserFieldInPatchesAndVerified) {
  SocketFolder folder;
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
