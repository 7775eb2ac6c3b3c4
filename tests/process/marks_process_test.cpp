// The live check's marks on the simulated screen, through the real binary and its control channel: a
// misspelling typed into the demo editor gets a band under the word, and a window over the editor hides it.
#include <gtest/gtest.h>

#include <cmath>

#include "process/process_support.h"

namespace norv::testing {
namespace {

// The bands of the item whose id ends in ":word", over all panels.
std::vector<Json> bandsOf(const Json& state, const std::string& word) {
  std::vector<Json> bands;
  if (!state.contains("panels")) return bands;
  for (const auto& panel : state["panels"])
    for (const auto& band : panel.value("bands", Json::array()))
      if (isItemOf(band.value("item", ""), word)) bands.push_back(band);
  return bands;
}

int windowNumber(const Json& state, const std::string& owner) {
  for (const auto& window : state["windows"])
    if (window.value("owner", "") == owner) return window.value("number", 0);
  return 0;
}

// Pink ink (the spelling colour at 72% over white) somewhere across the band's thickness, at its middle.
// The panel covers the 900-point-high screen from its bottom-left corner, one pixel a point.
bool pinkAcrossBand(const Image& image, const Json& bounds) {
  const double x = bounds.value("x", 0.0) + bounds.value("width", 0.0) / 2;
  const double top = 900 - bounds.value("y", 0.0) - bounds.value("height", 0.0);
  const double bottom = 900 - bounds.value("y", 0.0);
  for (int y = static_cast<int>(std::floor(top)) - 1; y <= static_cast<int>(std::ceil(bottom)); ++y) {
    if (y < 0 || y >= image.height || x < 0 || x >= image.width) continue;
    const std::uint8_t* p = image.pixel(static_cast<int>(x), y);
    if (p[0] > 200 && p[1] < 150 && p[2] > 120) return true;
  }
  return false;
}

TEST(MarksProcess, TypedMisspellingGetsABandThatACoveringWindowHides) {
  SocketFolder folder("norv-marks", true);
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket()});
  ASSERT_TRUE(observer.started());
  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
  ASSERT_TRUE(request(folder.socket(), Json{{"op", "state"}})) << observer.err();

  // The caret is at the start of the editor's text: the word lands in the first cells of line 0.
  auto typed = request(folder.socket(), Json{{"op", "type"}, {"text", "Wrok "}});
  ASSERT_TRUE(typed && (*typed)["ok"] == true) << observer.err();
  auto marked = pollState(folder.socket(), [](const Json& s) { return !bandsOf(s, "Wrok").empty(); });
  ASSERT_TRUE(marked) << observer.err();

  const Json& panel = (*marked)["panels"][0];
  EXPECT_EQ(panel["visible"], true);
  EXPECT_EQ(panel["ignoresMouse"], true);
  EXPECT_TRUE(panel["items"].dump().find(":Wrok") != std::string::npos) << panel.dump();
  Json band = bandsOf(*marked, "Wrok")[0];
  EXPECT_EQ(band["hidden"], false);
  EXPECT_EQ(band["strike"], false);
  EXPECT_EQ(band["color"], "DB2777");
  // Under "Wrok": columns 0..3 of line 0 (x 210 to 242), on the cells' lower edge (y 166 from the top).
  const Json& bounds = band["bounds"];
  EXPECT_NEAR(bounds.value("x", 0.0) + bounds.value("width", 0.0) / 2, 210 + 2 * 8, 4) << bounds.dump();
  EXPECT_NEAR(900 - bounds.value("y", 0.0), 166, 3) << bounds.dump();

  Image shown = snapshot(folder.socket(), folder.dir + "/marks.png");
  ASSERT_EQ(shown.width, 1440);
  EXPECT_TRUE(pinkAcrossBand(shown, bounds));

  // The browser's window comes over the editor without taking focus: the band goes hidden and undrawn.
  int browser = windowNumber(*marked, "Browser");
  ASSERT_NE(browser, 0);
  auto raised = request(folder.socket(), Json{{"op", "raise"}, {"window", browser}});
  ASSERT_TRUE(raised && (*raised)["ok"] == true);
  auto covered = pollState(folder.socket(), [](const Json& s) {
    auto bands = bandsOf(s, "Wrok");
    return !bands.empty() && bands[0]["hidden"] == true;
  });
  ASSERT_TRUE(covered) << observer.err();
  Image hidden = snapshot(folder.socket(), folder.dir + "/covered.png");
  ASSERT_EQ(hidden.width, 1440);
  EXPECT_FALSE(pinkAcrossBand(hidden, bounds));

  EXPECT_EQ(observer.finish(), 0);
}

// Marks scrolled out of view come back when the editor is scrolled back, however long they were away,
// and are not reported missing meanwhile.
TEST(MarksProcess, MarksScrolledAwayComeBackWithTheText) {
  SocketFolder folder("norv-scroll");
  ASSERT_FALSE(folder.dir.empty());
  ObserverSession observer({"NORV_OBSERVER_CONTROL=" + folder.socket()});
  ASSERT_TRUE(observer.started());
  observer.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
  auto both = [](const Json& s) { return marked(s, "grammar:27:Their") && marked(s, "spelling:123:tomorow"); };
  ASSERT_TRUE(pollState(folder.socket(), both)) << observer.err();

  // 60 points down: both lines of the editor lie above its scroll area.
  ASSERT_TRUE(ok(request(folder.socket(), Json{{"op", "scroll"}, {"y", 60}})));
  EXPECT_TRUE(pollState(folder.socket(), [](const Json& s) { return markedItems(s).empty(); }, 2));
  // Longer away than the watchdog waits before it reports marks missing.
  ASSERT_TRUE(ok(request(folder.socket(), Json{{"op", "wait"}, {"seconds", 5}})));
  ASSERT_TRUE(ok(request(folder.socket(), Json{{"op", "scroll"}, {"y", 0}})));
  // Back after the scroll's quiet time (0.45 s); the time-out leaves room for a loaded machine.
  EXPECT_TRUE(pollState(folder.socket(), both, 2)) << observer.err();

  auto lines = linesUntilAnswered(observer, "after-scroll");
  ASSERT_TRUE(lines);
  EXPECT_TRUE(linesWith(*lines, "LIVE_CHECK_MARKS_HIDDEN").empty());
  EXPECT_EQ(observer.finish(), 0);
}

}  // namespace
}  // namespace norv::testing
