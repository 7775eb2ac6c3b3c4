// The whole walk through the real binary and its control channel on the demo desktop: the pointer
// rests on a mark and its card opens; a click on the first suggestion fixes the word; "Turn off
// checking" on another mark turns checking off; an assist button asks the host for rewrites, which the
// card then offers, and choosing one rewrites the sentence.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/geometry.h"
#include "process/process_support.h"

namespace norv::testing {
namespace {

// The middle of the word whose band belongs to the item ending in ":word", in top-left screen points
// (the marks panel covers the 900-point-high screen from its bottom-left corner); absent when unmarked.
std::optional<Point> markOf(const Json& state, const std::string& word) {
  for (const auto& panel : state.value("panels", Json::array())) {
    if (!panel.value("visible", false)) continue;
    for (const auto& band : panel.value("bands", Json::array())) {
      if (!isItemOf(band.value("item", ""), word)) continue;
      if (band.value("hidden", true)) continue;
      const Json& b = band["bounds"];
      return Point{b.value("x", 0.0) + b.value("width", 0.0) / 2, 900 - b.value("y", 0.0) - 8};
    }
  }
  return std::nullopt;
}

// The open card's panel (level 4, shown, with something to click); null when no card is open.
Json cardOf(const Json& state) {
  for (const auto& panel : state.value("panels", Json::array()))
    if (panel.value("level", 0) == 4 && panel.value("visible", false) && !panel.value("clickable", Json::array()).empty())
      return panel;
  return nullptr;
}

// The centre of the card's first clickable view whose text starts with `text`.
std::optional<Point> spotOf(const Json& card, const std::string& text) {
  if (card.is_null()) return std::nullopt;
  for (const auto& v : card["clickable"]) {
    if (v.value("text", "").rfind(text, 0) != 0) continue;
    const Json& f = v["frame"];
    return Point{f.value("x", 0.0) + f.value("width", 0.0) / 2, f.value("y", 0.0) + f.value("height", 0.0) / 2};
  }
  return std::nullopt;
}

// The share of pixels inside a bottom-left frame that differ between two pictures of the screen.
double changedShare(const Image& a, const Image& b, const Json& frame) {
  const int x0 = static_cast<int>(frame.value("x", 0.0)), w = static_cast<int>(frame.value("width", 0.0));
  const int y0 = static_cast<int>(900 - frame.value("y", 0.0) - frame.value("height", 0.0));
  const int h = static_cast<int>(frame.value("height", 0.0));
  int changed = 0, all = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      if (x < 0 || y < 0 || x >= a.width || y >= a.height || x >= b.width || y >= b.height) continue;
      ++all;
      const std::uint8_t* p = a.pixel(x, y);
      const std::uint8_t* q = b.pixel(x, y);
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) ++changed;
    }
  return all ? static_cast<double>(changed) / all : 0;
}

bool move(const std::string& socket, Point p) { return ok(request(socket, Json{{"op", "move"}, {"x", p.x}, {"y", p.y}})); }
bool click(const std::string& socket, Point p) { return ok(request(socket, Json{{"op", "click"}, {"x", p.x}, {"y", p.y}})); }

// Rests the pointer on the word's mark until its card opens; the card's panel, or null.
Json hoverUntilCard(const std::string& socket, const std::string& word) {
  auto marked = pollState(socket, [&](const Json& s) { return markOf(s, word).has_value(); });
  if (!marked) return nullptr;
  const Point at = *markOf(*marked, word);
  // A small move first: a card opens only under a pointer that moved lately.
  if (!move(socket, {at.x - 2, at.y}) || !move(socket, at)) return nullptr;
  auto open = pollState(socket, [](const Json& s) { return !cardOf(s).is_null(); }, 5);
  return open ? cardOf(*open) : Json(nullptr);
}

class CardWalkProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.dir.empty());
    observer = std::make_unique<ObserverSession>(std::vector<std::string>{"NORV_OBSERVER_CONTROL=" + folder.socket()});
    ASSERT_TRUE(observer->started());
    observer->send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
    ASSERT_TRUE(request(folder.socket(), Json{{"op", "state"}})) << observer->err();
  }
  std::optional<std::string> line(const std::string& fragment, double timeoutSeconds = 10) {
    return observer->waitForLine(
        [&](const std::string& l) { return l.find(fragment) != std::string::npos; }, timeoutSeconds);
  }

  SocketFolder folder{"norv-walk", true};
  std::unique_ptr<ObserverSession> observer;
};

TEST_F(CardWalkProcess, RestingOnAMarkOpensItsCardWhoseChoicesReachTheEngine) {
  const std::string socket = folder.socket();
  // The caret is at the start of the editor's text, which already holds "tomorow" further on.
  ASSERT_TRUE(ok(request(socket, Json{{"op", "type"}, {"text", "Plese read this first. "}}, 20))) << observer->err();
  auto marked = pollState(socket, [](const Json& s) { return markOf(s, "Plese") && markOf(s, "tomorow"); });
  ASSERT_TRUE(marked) << observer->err();
  const std::string before = editorText(*marked);
  ASSERT_EQ(before.rfind("Plese read this first. ", 0), 0u) << before;
  Image plain = snapshot(socket, folder.dir + "/plain.png");

  // 1. The pointer rests on "Plese": the card opens, the engine reports it, and the picture shows it.
  Json card = hoverUntilCard(socket, "Plese");
  ASSERT_FALSE(card.is_null()) << observer->err();
  auto opened = line(R"("event":"card-opened")");
  ASSERT_TRUE(opened) << observer->err();
  EXPECT_EQ(*opened, R"({"liveCheck":{"event":"card-opened","kind":"spelling","source":"spellchecker"}})");
  Image shown = snapshot(socket, folder.dir + "/card.png");
  EXPECT_GT(changedShare(plain, shown, card["frame"]), 0.05);

  // 2. A click on the first suggestion: the card closes, one "applied" line, the editor holds the fix.
  auto first = spotOf(card, "Please");
  ASSERT_TRUE(first) << card.dump();
  EXPECT_EQ(card["clickable"][0]["text"], "Please");
  ASSERT_TRUE(click(socket, *first));
  auto applied = line(R"("event":"applied")");
  ASSERT_TRUE(applied) << observer->err();
  EXPECT_NE(applied->find(R"("issueId":"spelling:0:Plese")"), std::string::npos) << *applied;
  EXPECT_NE(applied->find(R"("ok":true)"), std::string::npos) << *applied;
  for (const auto& l : linesUntilAnswered(*observer, "after-apply").value_or(std::vector<std::string>{}))
    EXPECT_EQ(l.find(R"("event":"applied")"), std::string::npos) << l;
  auto fixed = pollState(socket, [](const Json& s) { return cardOf(s).is_null(); }, 5);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(editorText(*fixed), "Please" + before.substr(5));

  // 3. "Turn off checking" on the other mark.
  card = hoverUntilCard(socket, "tomorow");
  ASSERT_FALSE(card.is_null()) << observer->err();
  auto off = spotOf(card, "Turn off checking");
  ASSERT_TRUE(off) << card.dump();
  ASSERT_TRUE(click(socket, *off));
  auto turnedOff = line(R"("event":"turn-off")");
  ASSERT_TRUE(turnedOff) << observer->err();
  EXPECT_EQ(*turnedOff, R"({"liveCheck":{"event":"turn-off"}})");
  EXPECT_TRUE(pollState(socket, [](const Json& s) { return !markOf(s, "tomorow") && cardOf(s).is_null(); }, 5));

  EXPECT_EQ(observer->finish(), 0);
}

// The assist button asks the host; the host's rewrites appear on the open card; choosing one writes it
// over the sentence. The mark lies low on the screen, so the card that grows with the rewrites no longer
// fits below it: it stays on its side under the pointer, lifted only as far as the screen needs.
TEST_F(CardWalkProcess, AnAssistButtonAsksTheHostAndAChosenRewriteReplacesTheSentence) {
  const std::string socket = folder.socket();
  // 26 empty lines before the text: "tomorow" on line 27, 582 to 598 points from the top.
  ASSERT_TRUE(ok(request(socket, Json{{"op", "insert"}, {"text", std::string(26, '\n')}})));
  ASSERT_TRUE(pollState(socket, [](const Json& s) { return marked(s, "spelling:149:tomorow"); }));
  Json card = hoverUntilCard(socket, "tomorow");
  ASSERT_FALSE(card.is_null()) << observer->err();
  auto button = spotOf(card, "Alternatives");
  ASSERT_TRUE(button) << card.dump();
  ASSERT_TRUE(click(socket, *button));
  auto assist = line(R"("event":"assist")");
  ASSERT_TRUE(assist) << observer->err();
  auto event = parseJsonLine(*assist);
  ASSERT_TRUE(event);
  const Json& body = (*event)["liveCheck"];
  EXPECT_EQ(body.value("action", ""), "alternatives");
  EXPECT_EQ(body.value("sentence", ""), "We will discuss it tomorow.");
  const std::string requestId = body.value("requestId", "");
  ASSERT_FALSE(requestId.empty()) << *assist;

  // The pointer stays on the card while the host writes.
  const std::string option = "We will talk about it tomorrow, once everyone has read the notes and had time to think.";
  observer->send(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT"},
                      {"requestId", requestId},
                      {"title", "Alternatives"},
                      {"options", Json::array({option, "We shall discuss it tomorrow, after the notes have gone round."})}}
                     .dump());
  auto offered = pollState(socket, [&](const Json& s) { return spotOf(cardOf(s), option).has_value(); }, 5);
  ASSERT_TRUE(offered) << observer->err();
  EXPECT_EQ(cardOf(*offered)["frame"].value("width", 0.0), 300);
  // Still open well after the 1.2 s that a card without the pointer lasts, the pointer on it, inside the
  // screen (its panel frame is bottom-left).
  ASSERT_TRUE(ok(request(socket, Json{{"op", "wait"}, {"seconds", 1.5}})));
  offered = request(socket, Json{{"op", "state"}});
  ASSERT_TRUE(offered);
  const Json grown = cardOf(*offered);
  ASSERT_FALSE(grown.is_null()) << observer->err();
  const Json& f = grown["frame"];
  const double top = 900 - f.value("y", 0.0) - f.value("height", 0.0);
  EXPECT_GE(f.value("y", 0.0), 8);
  EXPECT_GE(top, 8);
  EXPECT_TRUE(button->y > top && button->y < top + f.value("height", 0.0)) << f.dump();
  EXPECT_TRUE(button->x > f.value("x", 0.0) && button->x < f.value("x", 0.0) + f.value("width", 0.0)) << f.dump();
  ASSERT_TRUE(click(socket, *spotOf(cardOf(*offered), option)));
  auto applied = line(R"("event":"applied")");
  ASSERT_TRUE(applied) << observer->err();
  EXPECT_NE(applied->find(R"("ok":true)"), std::string::npos) << *applied;
  EXPECT_NE(applied->find(R"("kind":"assist:alternatives")"), std::string::npos) << *applied;
  auto rewritten = pollState(socket, [&](const Json& s) {
    return editorText(s).find(option) != std::string::npos && cardOf(s).is_null();
  }, 5);
  EXPECT_TRUE(rewritten) << observer->err();

  EXPECT_EQ(observer->finish(), 0);
}

}  // namespace
}  // namespace norv::testing
