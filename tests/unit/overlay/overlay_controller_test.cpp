#include <gtest/gtest.h>

#include "overlay_fixture.h"

namespace norv::testing {
namespace {

class Controller : public OverlayFixture {};

TEST_F(Controller, FirstShowPreparesTheApplicationOnce) {
  EXPECT_FALSE(NorvLiveOverlay::pumpsEvents());
  showItems({});
  EXPECT_TRUE(NorvLiveOverlay::pumpsEvents());
  EXPECT_EQ(ui().activationPolicy, ActivationPolicy::Prohibited);
  showItems({});
  EXPECT_EQ(ui().activationPolicyCalls, 1);
  EXPECT_EQ(ui().finishLaunchingCalls, 1);
}

TEST_F(Controller, MarksPanelSettings) {
  showItems({});
  SimPanel& p = marksPanel();
  EXPECT_EQ(p.styleMask, WindowStyle::NonactivatingPanel);
  EXPECT_EQ(p.backing, WindowBacking::Buffered);
  EXPECT_FALSE(p.deferred);
  EXPECT_FALSE(p.opaque);
  EXPECT_FALSE(p.backgroundColor);
  EXPECT_FALSE(p.hasShadow);
  EXPECT_TRUE(p.ignoresMouseEvents);
  EXPECT_EQ(p.animationBehavior, WindowAnimation::None);
  EXPECT_EQ(p.level, 3);
  EXPECT_FALSE(p.releasedWhenClosed);
  EXPECT_FALSE(p.hidesOnDeactivate);
  EXPECT_FALSE(p.canHide);
  EXPECT_EQ(p.collectionBehavior, 1u | 8u | 64u | 256u);
  ASSERT_TRUE(p.contentView);
  EXPECT_TRUE(p.contentView->layer());
  EXPECT_EQ(p.contentView->frame, Rect{});

  overlay->openCard(item("spelling:0:x", {{300, 200, 40, 16}}));
  auto& card = static_cast<SimPanel&>(*overlay->cardPanel());
  EXPECT_EQ(card.level, 4);
  EXPECT_TRUE(card.hasShadow);
  EXPECT_FALSE(card.ignoresMouseEvents);
  EXPECT_TRUE(card.becomesKeyOnlyIfNeeded);
  EXPECT_TRUE(card.isVisible());
  EXPECT_EQ(card.collectionBehavior, 1u | 8u | 64u | 256u);
}

TEST_F(Controller, ShowSetsAChangedFrameOnlyAndAlwaysRedraws) {
  auto a = item("spelling:0:a", {{300, 200, 40, 16}});
  showItems({a});
  int begun = ui().transactionsBegun;
  showItems({a});
  EXPECT_EQ(marksPanel().setFrameCalls, 1);
  EXPECT_EQ(marksPanel().orderFrontCalls, 2);
  EXPECT_GT(ui().transactionsBegun, begun);
  overlay->show({a}, {0, 0, 1440, 800}, 501);
  EXPECT_EQ(marksPanel().setFrameCalls, 2);
  EXPECT_EQ(marksPanel().frame(), (Rect{0, 0, 1440, 800}));
  EXPECT_EQ(overlay->targetPID(), 501);
}

TEST_F(Controller, ShowWithoutTheOpenItemClosesItsCardOnce) {
  auto a = item("spelling:0:a", {{300, 200, 40, 16}});
  auto b = item("spelling:9:b", {{400, 200, 40, 16}});
  std::vector<std::string> calls;
  overlay->onCardOpened = [&](const std::string& id) { calls.push_back("open " + id); };
  overlay->onCardClosed = [&] { calls.push_back("closed"); };
  showItems({a, b});
  overlay->openCard(a);
  overlay->showAssist(NorvAssistLoading{u"Rewrite"}, a.id);
  showItems({b});
  EXPECT_EQ(calls, (std::vector<std::string>{"open " + a.id, "closed"}));
  EXPECT_FALSE(overlay->openID());
  EXPECT_FALSE(overlay->cardPanel());
  EXPECT_FALSE(overlay->assist());
}

TEST_F(Controller, ClearWithACardOpen) {
  auto a = item("spelling:0:a", {{300, 200, 40, 16}});
  int closed = 0;
  overlay->onCardClosed = [&] { ++closed; };
  showItems({a});
  overlay->openCard(a);
  auto panel = overlay->underlineWindow();
  EXPECT_TRUE(overlay->hovering());
  overlay->clear();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(overlay->hovering());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(panel->contentView->layer()->sublayers().empty());
  EXPECT_TRUE(overlay->items().empty());
  EXPECT_TRUE(overlay->lines().empty());
  EXPECT_EQ(overlay->targetPID(), 501);  // kept
  showItems({a});
  EXPECT_EQ(overlay->underlineWindow(), panel);
}

TEST_F(Controller, ClearWithoutACardDropsAssistAndHighlightSilently) {
  int closed = 0;
  overlay->onCardClosed = [&] { ++closed; };
  overlay->showAssist(NorvAssistLoading{u"t"}, "x");
  EXPECT_TRUE(overlay->assist());
  overlay->clear();
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(overlay->assist());
  EXPECT_FALSE(overlay->highlight());
}

TEST_F(Controller, DiscardWindowThenShowBuildsANewPanel) {
  showItems({});
  auto first = overlay->underlineWindow();
  std::int64_t number = first->windowNumber();
  overlay->discardWindow();
  EXPECT_FALSE(overlay->underlineWindow());
  EXPECT_TRUE(static_cast<SimPanel&>(*first).closed);
  showItems({});
  EXPECT_NE(overlay->underlineWindow()->windowNumber(), number);
  EXPECT_EQ(ui().panels().size(), 1u);
}

TEST_F(Controller, HoverTickPollsAndStopsWithClear) {
  int polls = 0;
  overlay->onPoll = [&] { ++polls; };
  showItems({});
  loop.runFor(0.1 + 1e-9);
  EXPECT_EQ(polls, 3);
  overlay->clear();
  loop.runFor(0.5);
  EXPECT_EQ(polls, 3);
}

TEST_F(Controller, TheTimerHoldsTheOverlayWeakly) {
  showItems({});
  std::weak_ptr<NorvLiveOverlay> weak = overlay;
  overlay.reset();
  EXPECT_TRUE(weak.expired());
  loop.runFor(0.2);  // the timer's item finds nothing and does nothing
}

}  // namespace
}  // namespace norv::testing


namespace norv::testing {
namespace {

// The binary's factory makes overlays drawing on the desktop's window system, so marks shown through
// one appear in the desktop's state.
TEST_F(Controller, FactoryDrawsOnTheDesktop) {
  auto factory = makeNorvLiveOverlayFactory(loop, desktop->ui());
  ASSERT_TRUE(factory);
  auto made = factory();
  made->show({item("spelling:0:a", {{300, 200, 40, 16}})}, made->screenFrame({300, 200, 40, 16}), 501);
  Json state = desktop->control(Json{{"op", "state"}});
  ASSERT_EQ(state["panels"].size(), 1u);
  EXPECT_EQ(state["panels"][0]["items"], Json::array({"spelling:0:a"}));
  EXPECT_EQ(state["panels"][0]["bands"][0]["hidden"], false);
  EXPECT_EQ(made->diagnosticState(), "pv1.ps1.sp1.oc1.ln1.cv0.op0.sc1");
}

}  // namespace
}  // namespace norv::testing

#include "support/observer_harness.h"

namespace norv::testing {
namespace {

// Once marks are shown, a main-loop step dispatches the next application event, and the hover timer
// keeps ticking inside those steps.
TEST(OverlayMainLoop, StepsDispatchApplicationEventsOnceMarksAreShown) {
  NorvLiveOverlay::resetForTesting();
  ObserverHarness h;
  h.start();
  auto overlay = NorvLiveOverlay::create(h.loop, h.desktop->ui());
  int polls = 0, dispatched = 0;
  overlay->onPoll = [&] { ++polls; };
  overlay->show({}, overlay->screenFrame({300, 200, 10, 10}), 501);
  ASSERT_TRUE(NorvLiveOverlay::pumpsEvents());
  h.loop.postAppEvent(AppEvent{1, [&] { ++dispatched; }});
  h.steps(1);
  EXPECT_EQ(dispatched, 1);
  h.steps(3);  // no event: each step waits 0.1 s for one
  EXPECT_GE(polls, 9);
  NorvLiveOverlay::resetForTesting();
}

}  // namespace
}  // namespace norv::testing
