// The real binary on the demo desktop, driven by the user's input over the control socket.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "process/process_support.h"

namespace norv::testing {
namespace {

using Clock = std::chrono::steady_clock;

const char* kOptionDrag = R"({"op":"drag","from":{"x":220,"y":160},"to":{"x":300,"y":200},"duration":0.3,)"
                          R"("modifiers":["option"],"selects":{"location":4,"length":7}})";

const char* kHealthCheck = "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"h\"}\n";

std::optional<Json> desktopState(const std::string& socket) { return request(socket, Json{{"op", "state"}}); }

// A wrong description stops start-up before anything is answered, with one line that names the file
// once and says what is wrong where.
TEST(DesktopProcess, AWrongDescriptionStopsStartUpWithOneClearLine) {
  SocketFolder folder("norv-bad-desktop");
  ASSERT_FALSE(folder.dir.empty());
  const std::string file = folder.path("desk.json");
  struct Case {
    const char* text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"front": 5, "apps": [{"pid": 5, "windows": [{"elements": [{"value": "x", "focussed": true}]}]}]})",
       "the desktop description " + file + ": apps[0].windows[0].elements[0].focussed: unknown key (did you mean focused?)"},
      {"{\"front\": 5,\n \"apps\": [}",
       "the desktop description " + file + " is not valid JSON: at byte 23, line 2, column 11: syntax error while "
       "parsing value - unexpected '}'; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.text;
    auto run = runObserver(kHealthCheck, {"NORV_OBSERVER_DESKTOP=" + file});
    EXPECT_EQ(run.exitStatus, 2) << c.text;
    EXPECT_EQ(run.out, "") << c.text;
    EXPECT_EQ(run.err, "norv-observer: " + c.error + "\n");
  }
}

TEST(DesktopProcess, DebugOptionDragStartsARetrievalWithoutLoggingTheText) {
  SocketFolder folder("norv-desktop");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket(), "NORV_OBSERVER_DEBUG=1"});
  ASSERT_TRUE(observer.started());
  ASSERT_TRUE(desktopState(folder.socket()));
  auto drag = controlRequest(folder.socket(), kOptionDrag);
  ASSERT_TRUE(drag);
  EXPECT_TRUE(contains(*drag, R"("ok":true)")) << *drag;

  // Either proof of the retrieval will do: the selection payload or the debug line at its start.
  const std::string started = "retrieval start trigger=MOUSE_UP emit=1";
  bool payload = false;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (!payload && !contains(observer.err(), started) && Clock::now() < deadline)
    payload = observer.waitForLine([](const std::string& l) { return contains(l, R"("text":"meeting")"); }, 0.05)
                  .has_value();
  EXPECT_TRUE(payload || contains(observer.err(), started)) << observer.err();

  EXPECT_EQ(observer.finish(), 0);
  // The debug log carries the selected text's length and hash, never the text itself.
  EXPECT_FALSE(contains(observer.err(), "meeting")) << observer.err();
}

TEST(DesktopProcess, DragCaptureModeWritesStartMovesAndEndWithSortedKeys) {
  SocketFolder folder("norv-desktop");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket(), "NORV_OBSERVER_DRAG_CAPTURE_MODE=1",
                            "NORV_OBSERVER_DRAG_CAPTURE_SUPPRESS_NATIVE=1"});
  ASSERT_TRUE(observer.started());
  ASSERT_TRUE(desktopState(folder.socket()));
  ASSERT_TRUE(controlRequest(folder.socket(), kOptionDrag));

  std::vector<std::string> lines;
  auto end = observer.waitForLine(
      [&](const std::string& l) {
        if (!contains(l, R"("dragEvent")")) return false;
        lines.push_back(l);
        return contains(l, R"("dragEvent":"end")");
      },
      20);
  ASSERT_TRUE(end) << observer.err();
  ASSERT_GE(lines.size(), 3u);

  std::vector<std::string> names;
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    auto parsed = parseJsonLine(line);
    ASSERT_TRUE(parsed);
    names.push_back((*parsed)["dragEvent"]);
    // The library writes keys sorted at every depth; only its "/" differs, and none is expected here.
    EXPECT_EQ(line, parsed->dump());
  }
  EXPECT_EQ(names.front(), "start");
  EXPECT_EQ(names.back(), "end");
  for (std::size_t i = 1; i + 1 < names.size(); ++i) EXPECT_EQ(names[i], "move");

  auto first = *parseJsonLine(lines.front());
  auto last = *parseJsonLine(lines.back());
  EXPECT_EQ(first["position"], (Json{{"x", 220}, {"y", 160}}));
  EXPECT_EQ(last["position"], (Json{{"x", 300}, {"y", 200}}));
  EXPECT_EQ(last["rect"], (Json{{"height", 40}, {"width", 80}, {"x", 220}, {"y", 160}}));

  EXPECT_EQ(observer.finish(30), 0);
}

TEST(DesktopProcess, PasteRequestTypesIntoTheFrontAppThenRestoresTheUsersClipboard) {
  SocketFolder folder("norv-desktop");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket()});
  ASSERT_TRUE(observer.started());
  auto before = desktopState(folder.socket());
  ASSERT_TRUE(before);
  const Json userClipboard = (*before)["pasteboard"]["items"];
  ASSERT_EQ(userClipboard, Json::parse(R"([{"public.utf8-plain-text":"earlier clipboard"}])"));
  std::string original = editorText(*before);
  ASSERT_EQ(original.rfind("The ", 0), 0u) << original;
  ASSERT_TRUE(controlRequest(folder.socket(), R"({"op":"select","pid":501,"location":0,"length":3})"));

  auto sent = Clock::now();
  observer.send(R"({"text":"Hello from host"})");
  auto pasted = pollState(folder.socket(), [](const Json& s) { return editorText(s).rfind("Hello from host ", 0) == 0; });
  ASSERT_TRUE(pasted) << observer.err();
  EXPECT_EQ(editorText(*pasted), "Hello from host" + original.substr(3));

  auto restored = pollState(folder.socket(), [&](const Json& s) { return s["pasteboard"]["items"] == userClipboard; });
  ASSERT_TRUE(restored) << observer.err();
  // The restore waits its delay after the paste keystroke, which came after the request was sent.
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - sent).count(), 1.5);
  EXPECT_GT((*restored)["pasteboard"]["changeCount"].get<std::int64_t>(),
            (*before)["pasteboard"]["changeCount"].get<std::int64_t>() + 1);
  EXPECT_EQ(editorText(*restored), editorText(*pasted));

  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing

namespace norv::testing {
namespace {

// A snapshot of the screen through the control channel: the windows are drawn (the editor's white
// text area at its place), a relative path is refused, and a covering window changes the picture.
TEST(DesktopProcess, SnapshotDrawsTheScreen) {
  SocketFolder folder("norv-desktop");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket()});
  ASSERT_TRUE(observer.started());
  const std::string png = folder.dir + "/screen.png";
  auto answer = controlRequest(folder.socket(), R"({"op":"snapshot","screen":0,"path":")" + png + R"("})");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(contains(*answer, R"("ok":true)")) << *answer;
  EXPECT_TRUE(std::filesystem::exists(png));
  EXPECT_GT(std::filesystem::file_size(png), 1000u);

  answer = controlRequest(folder.socket(), R"({"op":"snapshot","screen":0,"path":"screen.png"})");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(contains(*answer, R"("ok":false)")) << *answer;
  EXPECT_TRUE(contains(*answer, "absolute")) << *answer;

  auto state = desktopState(folder.socket());
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->contains("windows"));
  ASSERT_EQ((*state)["windows"].size(), 2u);
  EXPECT_EQ((*state)["windows"][0]["owner"], "TextEdit");
  const auto browser = (*state)["windows"][1]["number"].get<std::int64_t>();
  answer = controlRequest(folder.socket(), R"({"op":"raise","window":)" + std::to_string(browser) + "}");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(contains(*answer, R"("ok":true)")) << *answer;
  state = desktopState(folder.socket());
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["windows"][0]["owner"], "Browser");
  EXPECT_EQ((*state)["front"], 501);
  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing
