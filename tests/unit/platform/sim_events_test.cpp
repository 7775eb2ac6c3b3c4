#include "platform/sim/sim_desktop.h"

#include "unit/platform/sim_fixture.h"

namespace norv::testing {
namespace {

using SimEventTap = SimFixture;

void postCommandKey(Platform& p, std::uint16_t code) {
  p.events->postKeyEvent(code, true, EventFlags::Command);
  p.events->postKeyEvent(code, false, EventFlags::Command);
}

TEST_F(SimEventTap, CommandCLandsDuringObserverSleepButTapCallbackWaitsForLoopStep) {
  editor().reactions["copy"].latency = 0.2;
  desktop->userSelect(501, {0, 3});
  auto tap = makeTap(/*listenOnly=*/true);
  std::int64_t before = p.pasteboard->changeCount();

  postCommandKey(p, 8);
  loop.sleep(0.1);
  EXPECT_EQ(p.pasteboard->changeCount(), before);
  loop.sleep(0.15);
  EXPECT_NE(p.pasteboard->changeCount(), before);
  EXPECT_EQ(p.pasteboard->dataForType(PasteboardType::PlainText), "The");
  EXPECT_TRUE(p.pasteboard->dataForType(PasteboardType::Html).has_value());
  EXPECT_TRUE(seen.empty()) << "no observer work may run during a blocking sleep";

  loop.runFor(0.1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, EventType::KeyDown);
  EXPECT_EQ(seen[0].keyCode, 8);
  EXPECT_EQ(seen[0].targetPID, 501);
}

TEST_F(SimEventTap, ActiveTapHoldsEventsUntilItsCallbackRan) {
  desktop->userSelect(501, {0, 3});
  auto tap = makeTap(/*listenOnly=*/false);
  std::int64_t before = p.pasteboard->changeCount();
  postCommandKey(p, 8);
  loop.sleep(1);
  EXPECT_EQ(p.pasteboard->changeCount(), before);
  loop.runFor(0.1);
  EXPECT_NE(p.pasteboard->changeCount(), before);
}

TEST_F(SimEventTap, VerdictAndLocationChangeCountOnlyForActiveTap) {
  struct Case {
    bool listenOnly;
    bool dragReachesApp;
    Point releaseAt;
  };
  for (Case c : {Case{false, false, {10, 10}}, Case{true, true, {60, 10}}}) {
    SCOPED_TRACE(c.listenOnly);
    desktop->deliveries.clear();
    auto tap = makeTap(c.listenOnly, [](InputEvent& e) {
      if (e.type == EventType::LeftMouseDragged) return TapVerdict::Drop;
      if (e.type == EventType::LeftMouseUp) e.location = {10, 10};
      return TapVerdict::Pass;
    });
    desktop->userDrag({10, 10}, {60, 10}, 0.1);
    loop.runFor(0.5);
    auto types = deliveredTypes();
    bool sawDrag = std::count(types.begin(), types.end(), EventType::LeftMouseDragged) > 0;
    EXPECT_EQ(sawDrag, c.dragReachesApp);
    ASSERT_FALSE(desktop->deliveries.empty());
    EXPECT_EQ(desktop->deliveries.back().event.type, EventType::LeftMouseUp);
    EXPECT_EQ(desktop->deliveries.back().event.location, c.releaseAt);
    tap->invalidate();
  }
}

TEST_F(SimEventTap, DisabledOrRemovedTapLetsEventsStraightThrough) {
  for (int variant : {0, 1}) {
    desktop->deliveries.clear();
    seen.clear();
    auto tap = makeTap(false, [](InputEvent&) { return TapVerdict::Drop; });
    if (variant == 0) tap->setEnabled(false);
    else tap->removeFromMainLoop();
    desktop->userMove({5, 5});
    EXPECT_EQ(deliveredTypes(), std::vector<std::uint32_t>{EventType::MouseMoved});
    loop.runFor(0.1);
    EXPECT_TRUE(seen.empty());
    tap->invalidate();
  }
}

TEST_F(SimEventTap, InjectedDisableReachesCallbackAndTurnsTapOff) {
  for (std::uint32_t type : {EventType::TapDisabledByTimeout, EventType::TapDisabledByUserInput}) {
    seen.clear();
    auto tap = makeTap(true);
    desktop->injectTapDisable(type);
    EXPECT_FALSE(tap->isEnabled());
    EXPECT_TRUE(seen.empty());
    loop.runFor(0.1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, type);
    desktop->userMove({1, 2});
    loop.runFor(0.1);
    EXPECT_EQ(seen.size(), 1u) << "a disabled tap sees no events";
    tap->setEnabled(true);
    desktop->userMove({3, 4});
    loop.runFor(0.1);
    EXPECT_EQ(seen.size(), 2u);
    tap->invalidate();
  }
}

TEST_F(SimEventTap, CreationCanBeRefused) {
  desktop->tapCreatable = false;
  EXPECT_EQ(p.events->createSessionTap(~0ull, true, nullptr), nullptr);
}

TEST_F(SimEventTap, MaskFiltersWhatTheCallbackSees) {
  auto tap = p.events->createSessionTap(eventMaskBit(EventType::KeyDown), true, [this](InputEvent& e) {
    seen.push_back(e);
    return TapVerdict::Pass;
  });
  tap->addToMainLoop();
  desktop->userMove({1, 1});
  desktop->userKey(0);
  loop.runFor(0.1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, EventType::KeyDown);
}

using SimInputTest = SimFixture;

TEST_F(SimInputTest, ClickStateCountsWithinIntervalAndDistance) {
  struct Case {
    double gap;
    Point second;
    std::int64_t state;
  };
  for (Case c : {Case{0.3, {102, 103}, 2}, Case{0.6, {100, 100}, 1}, Case{0.3, {105, 100}, 1}}) {
    desktop->deliveries.clear();
    desktop->userClick({100, 100}, 1);
    loop.sleep(c.gap);
    desktop->userClick(c.second, 1);
    loop.sleep(0.01);
    std::vector<std::int64_t> downs;
    for (auto& d : desktop->deliveries)
      if (d.event.type == EventType::LeftMouseDown) downs.push_back(d.event.clickState);
    EXPECT_EQ(downs, (std::vector<std::int64_t>{1, c.state})) << c.gap;
    loop.sleep(1);
  }
}

TEST_F(SimInputTest, DragHoldsModifiersAndSelectsAtRelease) {
  desktop->userDrag({210, 150}, {250, 150}, 0.2, EventFlags::Option, 0, AXRange{0, 5});
  loop.sleep(0.1);
  EXPECT_EQ(notes().selection, (AXRange{0, 0})) << "selection changes at the release";
  loop.sleep(0.2);
  EXPECT_EQ(notes().selection, (AXRange{0, 5}));
  auto types = deliveredTypes();
  ASSERT_GE(types.size(), 5u);
  EXPECT_EQ(types[0], EventType::MouseMoved);
  EXPECT_EQ(types[1], EventType::FlagsChanged);
  EXPECT_EQ(types[2], EventType::LeftMouseDown);
  EXPECT_EQ(types.back(), EventType::FlagsChanged);
  for (auto& d : desktop->deliveries) {
    if (d.event.type == EventType::LeftMouseDragged || d.event.type == EventType::LeftMouseUp) {
      EXPECT_EQ(d.event.flags, EventFlags::Option);
    }
  }
  EXPECT_EQ(desktop->pointer(), (Point{250, 150}));
  EXPECT_EQ(p.screens->pointerLocation(), (Point{250, 750}));
}

TEST_F(SimInputTest, SecondsSinceLastEventPerTypeIncludesPostedKeys) {
  desktop->userScroll();
  loop.sleep(2);
  p.events->postKeyEvent(9, true, EventFlags::Command);
  loop.sleep(0.5);
  EXPECT_DOUBLE_EQ(p.events->secondsSinceLastEvent(EventType::ScrollWheel), 2.5);
  EXPECT_DOUBLE_EQ(p.events->secondsSinceLastEvent(EventType::KeyDown), 0.5);
  EXPECT_GT(p.events->secondsSinceLastEvent(EventType::RightMouseDown), 1000);
}

// The observer's tap asks for left-button and key events only; other buttons still count as input.
TEST_F(SimInputTest, RightAndOtherClicksReachTheAppAndIdleTimesNotALeftButtonTap) {
  const std::uint64_t mask = eventMaskBit(EventType::LeftMouseDown) | eventMaskBit(EventType::LeftMouseUp) |
                             eventMaskBit(EventType::KeyDown);
  auto tap = p.events->createSessionTap(mask, true, [this](InputEvent& e) {
    seen.push_back(e);
    return TapVerdict::Pass;
  });
  tap->addToMainLoop();
  AXRange selection = notes().selection;
  desktop->userRightClick({300, 200}, EventFlags::Control);
  loop.sleep(1);
  desktop->userOtherClick({310, 200});
  loop.sleep(0.5);
  loop.runFor(0.1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(deliveredTypes(), (std::vector<std::uint32_t>{EventType::MouseMoved, EventType::RightMouseDown,
                                                          EventType::RightMouseUp, EventType::MouseMoved,
                                                          EventType::OtherMouseDown, EventType::OtherMouseUp}));
  EXPECT_EQ(desktop->deliveries[1].event.flags, EventFlags::Control);
  EXPECT_EQ(desktop->deliveries[1].event.location, (Point{300, 200}));
  EXPECT_DOUBLE_EQ(p.events->secondsSinceLastEvent(EventType::RightMouseDown), 1.6);
  EXPECT_DOUBLE_EQ(p.events->secondsSinceLastEvent(EventType::OtherMouseUp), 0.6);
  EXPECT_GT(p.events->secondsSinceLastEvent(EventType::LeftMouseDown), 1000);
  EXPECT_EQ(notes().selection, selection) << "no selection change";
}

TEST_F(SimInputTest, HeldKeyRepeatsWithTheAutorepeatFieldAndTypesEachTime) {
  auto tap = makeTap(true);
  desktop->userSelect(501, {0, 0});
  desktop->userHoldKey(14, 0, 3);  // "e"
  loop.runFor(0.5);
  std::vector<bool> repeats;
  std::vector<std::uint32_t> types;
  for (auto& e : seen) {
    types.push_back(e.type);
    if (e.type == EventType::KeyDown) repeats.push_back(e.autorepeat);
  }
  EXPECT_EQ(repeats, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(types.back(), EventType::KeyUp);
  EXPECT_EQ(notesText().substr(0, 5), "eeeeT");
  EXPECT_DOUBLE_EQ(SimDesktop::keyHoldDuration(3), 0.375);
  // The last repeat at 0.25 + 2 * 0.05, the release half an interval later.
  EXPECT_DOUBLE_EQ(p.events->secondsSinceLastEvent(EventType::KeyDown), 0.15);
  EXPECT_DOUBLE_EQ(p.events->secondsSinceLastEvent(EventType::KeyUp), 0.125);
}

TEST_F(SimInputTest, TypingInsertsAtSelectionThroughTheTap) {
  auto tap = makeTap(true);
  desktop->userSelect(501, {4, 7});  // "meeting"
  desktop->userType(u"talk é");
  loop.sleep(1);
  EXPECT_EQ(notesText().substr(0, 14), "The talk é is");
  loop.runFor(0.1);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](auto& e) { return e.type == EventType::KeyDown; }), 6);
}

// ---- Keyboard layouts ----

TEST(SimKeyLayout, CommandCopiesOnlyWhenTheKeyTypesCUnderTheCurrentLayout) {
  struct Case {
    const char* layout;
    std::uint16_t code;
    bool copies;
  };
  for (Case c : {Case{"us", 8, true}, Case{"dvorak", 8, false}, Case{"dvorak", 34, true},
                 Case{"dvorak-qwerty", 8, true}, Case{"dvorak-qwerty", 34, false}}) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.code));
    VirtualClock clock;
    EventLoop loop(clock, true);
    auto d = SimDesktop::demo(loop);
    auto p = d->platform();
    d->keyboards.current = SimKeyLayout::named(c.layout);
    d->userSelect(501, {0, 3});
    auto before = p.pasteboard->changeCount();
    p.events->postKeyEvent(c.code, true, EventFlags::Command);
    loop.sleep(0.1);
    EXPECT_EQ(p.pasteboard->changeCount() != before, c.copies);
  }
}

// A long session keeps the latest 1024 deliveries and 256 attribute writes, oldest first, so the
// desktop's memory does not grow with its input.
TEST_F(SimEventTap, ALongSessionKeepsOnlyTheLatestDeliveriesAndAttributeWrites) {
  for (int i = 0; i < 3000; ++i) desktop->userMove({static_cast<double>(i), 10});
  ASSERT_EQ(desktop->deliveries.size(), 1024u);
  for (std::size_t i = 0; i < desktop->deliveries.size(); ++i)
    ASSERT_EQ(desktop->deliveries[i].event.location.x, static_cast<double>(3000 - 1024 + i));

  AXValue focus;
  p.accessibility->copyAttribute(p.accessibility->application(501), "AXFocusedUIElement", focus);
  for (std::int64_t i = 0; i < 600; ++i)
    ASSERT_EQ(p.accessibility->setAttribute(focus.element(), "AXSelectedTextRange", AXRange{i % 10, 0}), AXErr::Success);
  ASSERT_EQ(desktop->attributeWrites.size(), 256u);
  EXPECT_EQ(desktop->attributeWrites.front().value.get<AXRange>()->location, (600 - 256) % 10);
  EXPECT_EQ(desktop->attributeWrites.back().value.get<AXRange>()->location, 599 % 10);
}

TEST(SimKeyLayout, TranslateUnderCommandAndNoLayout) {
  VirtualClock clock;
  EventLoop loop(clock, true);
  auto d = SimDesktop::demo(loop);
  auto p = d->platform();
  EXPECT_EQ(p.keyboards->keyboardType(), 40u);
  d->keyboards.current = SimKeyLayout::named("dvorak");
  auto layout = p.keyboards->currentAsciiCapableLayout();
  ASSERT_NE(layout, nullptr);
  std::uint32_t dead = 7;
  EXPECT_EQ(layout->translate(34, 1, 40, dead, 4), u"c");
  EXPECT_EQ(layout->translate(47, 1, 40, dead, 4), u"v");
  EXPECT_EQ(layout->translate(47, 2, 40, dead, 4), u"V");
  EXPECT_EQ(dead, 0u);
  EXPECT_EQ(layout->translate(200, 1, 40, dead, 4), std::nullopt);
  d->keyboards.current = nullptr;
  EXPECT_EQ(p.keyboards->currentAsciiCapableLayout(), nullptr);
}

}  // namespace
}  // namespace norv::testing
