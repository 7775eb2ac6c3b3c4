// The card's lifecycle: what opening installs, the order in which the engine hears of each choice,
// the assist section of an open card, the sentence highlight, and a click that closes its own card.
#include <gtest/gtest.h>

#include "core/text.h"
#include "overlay/card_rows.h"
#include "overlay/live_card.h"
#include "overlay/toolbar_button.h"
#include "overlay_fixture.h"

namespace norv::testing {
namespace {

class CardLife : public OverlayFixture {
 protected:
  CardLife() {
    overlay->actions = {NorvLiveCardAction{"alternatives", "Alternatives", "list.bullet", std::nullopt}};
    overlay->onApply = [this](const std::string& id, const std::u16string& s) {
      calls.push_back("apply " + id + " " + toUtf8(s));
    };
    overlay->onIgnore = [this](const std::string& id) { calls.push_back("ignore " + id); };
    overlay->onTurnOff = [this] { calls.push_back("turn-off"); };
    overlay->onAssist = [this](const std::string& id, const std::string& action) {
      calls.push_back("assist " + id + " " + action);
    };
    overlay->onApplyAssist = [this](std::size_t i) { calls.push_back("apply-assist " + std::to_string(i)); };
    overlay->onCardOpened = [this](const std::string& id) { calls.push_back("opened " + id); };
    overlay->onCardClosed = [this] { calls.push_back("closed"); };
    overlay->sentenceRects = [this](const std::string& id) {
      ++sentenceAsks;
      return id == a.id ? std::vector<Rect>{{290, 198, 300, 20}} : std::vector<Rect>{};
    };
  }
  std::shared_ptr<NorvLiveCard> card() {
    return overlay->cardPanel() ? std::dynamic_pointer_cast<NorvLiveCard>(overlay->cardPanel()->contentView) : nullptr;
  }
  // The first row of the open card whose label reads `title`.
  std::shared_ptr<NorvCardRow> row(const std::u16string& title) {
    std::vector<std::shared_ptr<View>> todo{card()};
    while (!todo.empty()) {
      auto v = todo.back();
      todo.pop_back();
      if (!v) continue;
      if (auto r = std::dynamic_pointer_cast<NorvCardRow>(v); r && r->label()->text.text() == title) return r;
      for (auto it = v->subviews().rbegin(); it != v->subviews().rend(); ++it) todo.push_back(*it);
    }
    return nullptr;
  }
  // The open card's first assist action button.
  std::shared_ptr<NorvToolbarButton> button() {
    std::vector<std::shared_ptr<View>> todo{card()};
    while (!todo.empty()) {
      auto v = todo.back();
      todo.pop_back();
      if (!v) continue;
      if (auto b = std::dynamic_pointer_cast<NorvToolbarButton>(v)) return b;
      for (auto& sub : v->subviews()) todo.push_back(sub);
    }
    return nullptr;
  }
  // The open card's panel in top-left screen points.
  Rect cardOnScreen() {
    const Rect f = overlay->cardPanel()->frame();
    return {f.x, 900 - f.maxY(), f.width, f.height};
  }
  // The centre of a view of the open card, in top-left screen points.
  Point centreOnScreen(const View& v) {
    const Rect panel = overlay->cardPanel()->frame();
    const Rect r = v.frameInRoot();
    return {panel.x + r.x + r.width / 2, 900 - panel.maxY() + r.y + r.height / 2};
  }
  // Main-loop steps as the observer takes them once marks are shown: application events first.
  void steps(int n) {
    for (int i = 0; i < n; ++i)
      if (auto e = loop.runUntilAppEvent(0.1); e && e->dispatch) e->dispatch();
  }
  void open() {
    showItems({a, b});
    overlay->openCard(a);
    calls.clear();
  }
  // The states in which a card grows: "Writing…", then two rewrites.
  static std::vector<NorvAssistState> growingStates() {
    return {NorvAssistLoading{u"Alternatives"},
            NorvAssistResults{u"Alternatives", {u"We will talk about it tomorrow.", u"We shall discuss it tomorrow."}, {}}};
  }
  // The mark moves 100 points up: the open card keeps its place relative to it. The moved item.
  NorvLiveOverlayItem expectCardFollowsMarkUp(const NorvLiveOverlayItem& shown) {
    const Rect before = cardOnScreen();
    auto higher = shown;
    higher.rects[0].y -= 100;
    showItems({higher});
    EXPECT_EQ(cardOnScreen(), (Rect{before.x, before.y - 100, before.width, before.height}));
    return higher;
  }

  NorvLiveOverlayItem a = item("spelling:0:a", {{300, 200, 40, 16}});
  NorvLiveOverlayItem b = item("spelling:9:b", {{500, 200, 40, 16}});
  std::vector<std::string> calls;
  int sentenceAsks = 0;
};

TEST_F(CardLife, OpeningInstallsA280PointCardPlacedUnderTheMark) {
  showItems({a, b});
  overlay->openCard(a);
  EXPECT_EQ(calls, (std::vector<std::string>{"opened " + a.id}));
  auto c = card();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->frame.width, 280);
  const Rect f = overlay->cardPanel()->frame();
  EXPECT_EQ(f.width, 280);
  EXPECT_GT(f.height, 0);
  EXPECT_EQ(f.x, 300);
  EXPECT_EQ(f.y + f.height, 900 - 216 - 6);  // 6 points under the mark's lower edge
  EXPECT_TRUE(overlay->cardPanel()->isVisible());

  // The desktop's state names what can be clicked on the card, with top-left screen frames.
  Json state = desktop->control(Json{{"op", "state"}});
  std::vector<std::string> texts;
  for (const auto& panel : state["panels"])
    for (const auto& v : panel.value("clickable", Json::array())) texts.push_back(v.value("text", ""));
  EXPECT_EQ(texts, (std::vector<std::string>{"fix", "Alternatives", "Ignore", "Turn off checking"}));
  const Json& first = state["panels"][1]["clickable"][0]["frame"];
  EXPECT_EQ(first.value("x", 0.0), 300 + 6);
  EXPECT_EQ(first.value("y", 0.0), 216 + 6 + 6 + 30);  // under the card's inset and header
}

// Each choice reaches the engine in a fixed order around the card's closing.
TEST_F(CardLife, CallbackOrderOfEveryChoice) {
  struct Case {
    const char* name;
    std::function<void(NorvLiveCard&)> click;
    std::vector<std::string> expected;
    bool stillOpen;
  };
  const std::vector<Case> cases{
      {"suggestion", [](NorvLiveCard& c) { c.onApply(u"fix"); }, {"closed", "apply spelling:0:a fix"}, false},
      {"ignore", [](NorvLiveCard& c) { c.onIgnore(); }, {"closed", "ignore spelling:0:a"}, false},
      {"turn off", [](NorvLiveCard& c) { c.onTurnOff(); }, {"closed", "turn-off"}, false},
      {"assist", [](NorvLiveCard& c) { c.onAssist("alternatives"); }, {"assist spelling:0:a alternatives"}, true},
      {"rewrite option", [](NorvLiveCard& c) { c.onApplyOption(1); }, {"apply-assist 1", "closed"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    overlay->clear();
    open();
    if (std::string(c.name) == "rewrite option") {
      overlay->showAssist(NorvAssistResults{u"Alternatives", {u"One.", u"Two."}, {}}, a.id);
      calls.clear();
    }
    auto shown = card();
    ASSERT_TRUE(shown);
    c.click(*shown);
    EXPECT_EQ(calls, c.expected);
    EXPECT_EQ(overlay->openID().has_value(), c.stillOpen);
    EXPECT_EQ(overlay->cardPanel() != nullptr, c.stillOpen);
  }
}

// The user's click on the suggestion row closes the card from inside the row's own handler: the
// panel, the card and the row go away only after it returns (AddressSanitizer checks the rest).
TEST_F(CardLife, AClickOnASuggestionClosesTheCardFromInsideItsRow) {
  open();
  auto fix = row(u"fix");
  ASSERT_TRUE(fix);
  const Point at = centreOnScreen(*fix);
  std::weak_ptr<View> weakRow = fix;
  std::weak_ptr<Panel> weakPanel = overlay->cardPanel();
  fix.reset();
  desktop->userMove(at);
  steps(3);
  EXPECT_TRUE(overlay->openID());  // the pointer on the card keeps it open
  desktop->userClick(at, 1);
  steps(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"closed", "apply " + a.id + " fix"}));
  EXPECT_FALSE(overlay->cardPanel());
  EXPECT_TRUE(weakRow.expired());
  EXPECT_TRUE(weakPanel.expired());
  EXPECT_TRUE(desktop->deliveries.empty() ||
              std::none_of(desktop->deliveries.begin(), desktop->deliveries.end(),
                           [](const auto& d) { return d.event.type == EventType::LeftMouseDown; }));
}

// The pointer's own way onto an assist button and off it: the tracking area lights the sentence and
// puts it out again.
TEST_F(CardLife, ThePointerOnAnAssistButtonLightsTheSentence) {
  open();
  auto pressed = button();
  ASSERT_TRUE(pressed);
  const Point on = centreOnScreen(*pressed);
  desktop->userMove({on.x, on.y - 40});  // on the card above the button
  steps(2);
  EXPECT_FALSE(overlay->highlight());
  desktop->userMove(on);
  steps(2);
  ASSERT_TRUE(overlay->highlight());
  EXPECT_EQ(overlay->highlight()->itemID, a.id);
  desktop->userMove({on.x, on.y - 40});
  steps(2);
  EXPECT_FALSE(overlay->highlight());
  EXPECT_TRUE(overlay->openID());
}

// A card rebuilt for its item (the rewrite's progress, then its options) keeps its side of the mark
// and its top edge, moving only as far as the visible frame (y 0 to 875) needs: the pointer that
// chose the assist action stays on it. When the mark moves, the card moves with it.
TEST_F(CardLife, ARebuiltCardKeepsItsSideAndTopEdgeSoThePointerStaysOnIt) {
  showItems({a});
  overlay->openCard(a);
  const double plain = overlay->cardPanel()->frame().height;
  overlay->closeCard();
  // The mark so low that the plain card fits below it with 10 points to spare.
  const auto low = item(a.id, {{300, 900 - 16 - (plain + 6 + 8 + 10), 40, 16}});
  showItems({low});
  overlay->openCard(low);
  const Rect opened = cardOnScreen();
  ASSERT_EQ(opened.y, low.rects[0].maxY() + 6);  // below the mark
  ASSERT_TRUE(button());
  const Point pointer = centreOnScreen(*button());

  for (const auto& state : growingStates()) {
    overlay->showAssist(state, low.id);
    const Rect grown = cardOnScreen();
    ASSERT_GT(grown.height, opened.height + 10);
    // Not flipped above the mark: lifted just enough to stay 8 points inside the visible frame.
    EXPECT_EQ(grown.maxY(), 900 - 8);
    EXPECT_LT(grown.y, opened.y);
    EXPECT_TRUE(grown.contains(pointer));
  }

  expectCardFollowsMarkUp(low);
}

// A card above its mark keeps its bottom edge 6 points over the mark and grows up, away from it, so the
// mark stays in sight; only a card that no longer fits above is placed afresh, inside the visible frame
// (top-left y 25 to 900).
TEST_F(CardLife, ACardAboveItsMarkKeepsItsBottomEdgeAndGrowsUp) {
  // The mark so low that the plain card does not fit below it.
  const auto low = item(a.id, {{300, 860, 40, 16}});
  const Rect mark = low.rects[0];
  showItems({low});
  overlay->openCard(low);
  const Rect opened = cardOnScreen();
  ASSERT_EQ(opened.maxY(), mark.y - 6);  // above the mark
  ASSERT_TRUE(button());
  const Point pointer = centreOnScreen(*button());

  for (const auto& state : growingStates()) {
    overlay->showAssist(state, low.id);
    const Rect grown = cardOnScreen();
    ASSERT_GT(grown.height, opened.height + 10);
    EXPECT_EQ(grown.maxY(), mark.y - 6);
    EXPECT_FALSE(intersects(grown, mark));
    EXPECT_TRUE(grown.contains(pointer));
  }

  const auto higher = expectCardFollowsMarkUp(low);

  // Rewrites too tall for the room above: the card no longer fits there and is held inside the screen.
  std::vector<std::u16string> options(8, u"A long rewrite of the whole sentence that wraps over several lines of the "
                                          u"card, and then some more words so that it takes four or five lines at the "
                                          u"least.");
  overlay->showAssist(NorvAssistResults{u"Alternatives", options, {}}, low.id);
  const Rect tall = cardOnScreen();
  EXPECT_GT(tall.height, higher.rects[0].y - 6 - 25 - 8);
  EXPECT_GE(tall.y, 25 + 8);
  EXPECT_LE(tall.maxY(), 900 - 8);
}

// Eight long rewrites do not fit on the screen: the card shows the options that fit and stays inside
// the visible frame, its header included.
TEST_F(CardLife, ACardTallerThanTheScreenShowsTheOptionsThatFit) {
  open();
  std::vector<std::u16string> options;
  for (int i = 0; i < 8; ++i)
    options.push_back(u"Option " + toUtf16(std::to_string(i)) +
                      u": a long rewrite of the whole sentence that wraps over several lines of the card, and then "
                      u"some more words so that it takes four or five lines at the least.");
  overlay->showAssist(NorvAssistResults{u"Alternatives", options, {}}, a.id);
  const Rect f = cardOnScreen();
  EXPECT_GE(f.y, 900 - 875 + 8);
  EXPECT_LE(f.maxY(), 900 - 8);
  std::vector<std::shared_ptr<NorvCardOptionRow>> rows;
  for (auto& v : card()->stack->arrangedSubviews())
    if (auto r = std::dynamic_pointer_cast<NorvCardOptionRow>(v)) rows.push_back(r);
  ASSERT_GE(rows.size(), 2u);
  ASSERT_LT(rows.size(), 8u);
  // The first ones, in order; one more would not have fitted.
  EXPECT_EQ(rows.front()->label()->text.text().substr(0, 9), u"Option 0:");
  EXPECT_EQ(rows.back()->label()->text.text().substr(0, 9), u"Option " + toUtf16(std::to_string(rows.size() - 1)) + u":");
  EXPECT_GT(f.height + rows.back()->frame.height, 875 - 16);
  calls.clear();
  rows.back()->action();
  EXPECT_EQ(calls.front(), "apply-assist " + std::to_string(rows.size() - 1));
}

// A card outliving the overlay (held by a click in flight) does nothing when clicked.
TEST_F(CardLife, CallbacksHoldTheOverlayWeakly) {
  open();
  auto shown = card();
  ASSERT_TRUE(shown);
  overlay.reset();
  shown->onApply(u"fix");
  shown->onIgnore();
  shown->onActionHover(true);
  EXPECT_TRUE(calls.empty());
}

TEST_F(CardLife, ShowAssistRebuildsTheOpenCardWiderAndLightsItsSentence) {
  open();
  auto before = card();
  overlay->showAssist(NorvAssistLoading{u"Alternatives"}, a.id);
  auto after = card();
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->frame.width, 300);
  EXPECT_EQ(overlay->cardPanel()->frame().width, 300);
  ASSERT_TRUE(overlay->highlight());
  EXPECT_EQ(overlay->highlight()->itemID, a.id);
  // The highlight layer lies under every band.
  auto& layers = overlay->underlineWindow()->contentView->layer()->sublayers();
  ASSERT_FALSE(layers.empty());
  EXPECT_FALSE(dynamic_cast<ShapeLayer*>(layers.front().get()));

  // For an item whose card is not open the state is only kept.
  overlay->showAssist(NorvAssistLoading{u"Alternatives"}, b.id);
  EXPECT_EQ(card(), after);
  EXPECT_EQ(overlay->assist()->itemID, b.id);
}

TEST_F(CardLife, HoveringAnActionButtonLightsTheSentenceUntilItLeaves) {
  open();
  auto c = card();
  ASSERT_TRUE(c);
  const int transactions = ui().transactionsBegun;
  c->onActionHover(true);
  c->onActionHover(true);  // the same item again: no second redraw
  EXPECT_EQ(sentenceAsks, 1);
  EXPECT_EQ(ui().transactionsBegun, transactions + 1);
  ASSERT_TRUE(overlay->highlight());
  c->onActionHover(false);
  EXPECT_FALSE(overlay->highlight());

  // With a rewrite stored for the item the sentence stays lit after the pointer leaves.
  overlay->showAssist(NorvAssistLoading{u"Alternatives"}, a.id);
  card()->onActionHover(false);
  EXPECT_TRUE(overlay->highlight());
}

}  // namespace
}  // namespace norv::testing
