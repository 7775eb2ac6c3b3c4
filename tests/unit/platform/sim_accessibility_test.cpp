#include "platform/sim/sim_desktop.h"

#include "unit/platform/sim_fixture.h"

namespace norv::testing {
namespace {

class SimAX : public SimFixture {
 protected:
  AXElement focused() {
    AXValue v;
    EXPECT_EQ(p.accessibility->copyAttribute(p.accessibility->systemWide(), "AXFocusedUIElement", v), AXErr::Success);
    return v.element();
  }
  std::u16string read(const AXElement& e, const char* name) {
    AXValue v;
    EXPECT_EQ(p.accessibility->copyAttribute(e, name, v), AXErr::Success) << name;
    return v.text().value_or(u"<none>");
  }
};

TEST_F(SimAX, FocusChainFromSystemWideToTextAndBack) {
  auto ax = p.accessibility;
  AXValue app;
  ASSERT_EQ(ax->copyAttribute(ax->systemWide(), "AXFocusedApplication", app), AXErr::Success);
  EXPECT_TRUE(sameElement(app.element(), ax->application(501)));
  auto text = focused();
  std::int32_t pid = 0;
  EXPECT_EQ(ax->pid(text, pid), AXErr::Success);
  EXPECT_EQ(pid, 501);
  EXPECT_EQ(read(text, "AXRole"), u"AXTextArea");
  AXValue viaApp;
  ASSERT_EQ(ax->copyAttribute(ax->application(501), "AXFocusedUIElement", viaApp), AXErr::Success);
  EXPECT_TRUE(sameElement(viaApp.element(), text));

  AXValue window, title;
  ASSERT_EQ(ax->copyAttribute(ax->application(501), "AXMainWindow", window), AXErr::Success);
  EXPECT_EQ(read(window.element(), "AXTitle"), u"Notes");

  desktop->bringToFront(502);
  AXValue web;
  ASSERT_EQ(ax->copyAttribute(focused(), "AXParent", web), AXErr::Success);
  EXPECT_EQ(read(web.element(), "AXRole"), u"AXWebArea");
}

TEST_F(SimAX, SelectedTextFollowsRangeAndSettingItEditsAndNotifiesAddedObserverOnly) {
  auto ax = p.accessibility;
  auto text = focused();
  ASSERT_EQ(ax->setAttribute(text, "AXSelectedTextRange", AXRange{4, 7}), AXErr::Success);
  EXPECT_EQ(read(text, "AXSelectedText"), u"meeting");

  std::vector<std::string> added, notAdded;
  std::shared_ptr<AXObserver> on, off;
  ASSERT_EQ(ax->createObserver(501, [&](const AXElement&, const std::string& n) { added.push_back(n); }, on), AXErr::Success);
  ASSERT_EQ(ax->createObserver(501, [&](const AXElement&, const std::string& n) { notAdded.push_back(n); }, off), AXErr::Success);
  for (auto& o : {on, off}) {
    EXPECT_EQ(o->addNotification(text, "AXValueChanged"), AXErr::Success);
    EXPECT_EQ(o->addNotification(text, "AXValueChanged"), AXErr::NotificationAlreadyRegistered);
  }
  on->addToMainLoop();

  ASSERT_EQ(ax->setAttribute(text, "AXSelectedText", std::u16string(u"call")), AXErr::Success);
  EXPECT_EQ(notesText().substr(0, 18), "The call is on Tue");
  AXValue sel;
  ax->copyAttribute(text, "AXSelectedTextRange", sel);
  EXPECT_EQ(*sel.get<AXRange>(), (AXRange{8, 0}));
  EXPECT_TRUE(added.empty()) << "notifications arrive through the main loop";
  loop.runFor(0.1);
  EXPECT_EQ(added, std::vector<std::string>{"AXValueChanged"});
  EXPECT_TRUE(notAdded.empty());
}

TEST_F(SimAX, SetterReactionsIgnoreDoubleAutocorrectAndLatency) {
  struct Case {
    SimReaction reaction;
    std::string afterSet;    // start of the value right after the call
    std::string afterSleep;  // after 1 s
    std::u16string set = u"teh";
  };
  SimReaction ignore, twice, fix, late, decomposed;
  ignore.ignore = true;
  twice.twice = true;
  fix.autocorrect = {{u"teh", u"the"}};
  late.latency = 0.5;
  decomposed.normalize = NormalForm::D;
  for (auto& c : {Case{ignore, "The meeting", "The meeting"}, Case{twice, "tehteh meeting", "tehteh meeting"},
                  Case{fix, "the meeting", "the meeting"}, Case{late, "The meeting", "teh meeting"},
                  Case{decomposed, "te\xCC\x81h meeting", "te\xCC\x81h meeting", u"t\u00E9h"}}) {
    VirtualClock clock2;
    EventLoop loop2(clock2, true);
    auto d = SimDesktop::demo(loop2);
    auto pp = d->platform();
    d->app(501)->reactions["setSelectedText"] = c.reaction;
    d->userSelect(501, {0, 3});
    AXValue f;
    pp.accessibility->copyAttribute(pp.accessibility->systemWide(), "AXFocusedUIElement", f);
    EXPECT_EQ(pp.accessibility->setAttribute(f.element(), "AXSelectedText", c.set), AXErr::Success);
    auto start = [&](std::size_t n) { return toUtf8(d->app(501)->focusedText()->text).substr(0, n); };
    EXPECT_EQ(start(c.afterSet.size()), c.afterSet);
    loop2.sleep(1);
    EXPECT_EQ(start(c.afterSleep.size()), c.afterSleep);
  }
}

TEST_F(SimAX, LatencyBeyondMessagingTimeoutFailsAfterTheTimeout) {
  struct Case {
    double latency;
    std::optional<float> elementTimeout;
    std::optional<float> globalTimeout;
    AXError result;
    double elapsed;
  };
  for (Case c : {Case{2, {}, {}, AXErr::Success, 2}, Case{8, {}, {}, AXErr::CannotComplete, 6},
                 Case{2, 0.5f, {}, AXErr::CannotComplete, 0.5}, Case{2, {}, 1.0f, AXErr::CannotComplete, 1},
                 Case{2, 3.0f, 1.0f, AXErr::Success, 2}}) {
    SCOPED_TRACE(c.latency);
    auto ax = p.accessibility;
    auto text = focused();
    notes().latency = c.latency;
    ax->setMessagingTimeout(text, c.elementTimeout.value_or(0));
    ax->setMessagingTimeout(ax->systemWide(), c.globalTimeout.value_or(0));
    double t0 = loop.now();
    AXValue v;
    EXPECT_EQ(ax->copyAttribute(text, "AXValue", v), c.result);
    EXPECT_NEAR(loop.now() - t0, c.elapsed, 1e-6);
    notes().latency = 0;
  }
}

TEST_F(SimAX, ConfiguredErrorsAndUnsupportedAttributes) {
  auto ax = p.accessibility;
  auto text = focused();
  notes().readErrors["AXSelectedText"] = AXErr::NoValue;
  AXValue v;
  EXPECT_EQ(ax->copyAttribute(text, "AXSelectedText", v), AXErr::NoValue);
  EXPECT_EQ(ax->copyAttribute(text, "AXNoSuchThing", v), AXErr::AttributeUnsupported);
  EXPECT_EQ(ax->copyAttribute(ax->application(9999), "AXFocusedUIElement", v), AXErr::CannotComplete);
  desktop->trusted = false;
  EXPECT_FALSE(ax->isProcessTrusted());
  EXPECT_EQ(ax->copyAttribute(text, "AXValue", v), AXErr::APIDisabled);
  desktop->trusted = true;
  editor().observerError = AXErr::CannotComplete;
  std::shared_ptr<AXObserver> o;
  EXPECT_EQ(ax->createObserver(501, nullptr, o), AXErr::CannotComplete);
}

TEST_F(SimAX, MenuPressCopiesAndDisabledItemRefuses) {
  auto ax = p.accessibility;
  desktop->userSelect(501, {0, 3});
  AXValue bar, menus;
  ASSERT_EQ(ax->copyAttribute(ax->application(501), "AXMenuBar", bar), AXErr::Success);
  // bar -> "Edit" bar item -> menu -> items
  ax->copyAttribute(bar.element(), "AXChildren", menus);
  AXValue menu, items;
  ax->copyAttribute(menus.get<AXValueList>()->at(0).element(), "AXChildren", menu);
  ax->copyAttribute(menu.get<AXValueList>()->at(0).element(), "AXChildren", items);
  auto copy = items.get<AXValueList>()->at(0).element();
  EXPECT_EQ(read(copy, "AXMenuItemCmdChar"), u"C");
  auto before = p.pasteboard->changeCount();
  EXPECT_EQ(ax->performAction(copy, "AXPress"), AXErr::Success);
  loop.sleep(0.01);
  EXPECT_NE(p.pasteboard->changeCount(), before);
  EXPECT_EQ(p.pasteboard->dataForType(PasteboardType::PlainText), "The");

  EXPECT_EQ(ax->setAttribute(copy, "AXEnabled", false), AXErr::IllegalArgument) << "not settable";
  desktop->app(501)->menuBar()->children[0]->children[0]->children[0]->attributes["AXEnabled"] = false;
  EXPECT_EQ(ax->performAction(copy, "AXPress"), AXErr::CannotComplete);
  EXPECT_EQ(ax->performAction(copy, "AXNoSuchAction"), AXErr::ActionUnsupported);
}

TEST_F(SimAX, BoundsAndStringForRangeUseMonospaceLines) {
  auto ax = p.accessibility;
  auto text = focused();
  // Frame origin (210, 150); the second line starts after the first "\n" (offset 59).
  struct Case {
    AXRange range;
    Rect bounds;
  };
  for (Case c : {Case{{4, 7}, {242, 150, 56, 16}}, Case{{60, 3}, {218, 166, 24, 16}}, Case{{0, 0}, {210, 150, 0, 16}},
                 Case{{57, 4}, {210, 150, 464, 32}}}) {
    AXValue v;
    ASSERT_EQ(ax->copyParameterizedAttribute(text, "AXBoundsForRange", c.range, v), AXErr::Success);
    EXPECT_EQ(*v.get<Rect>(), c.bounds) << c.range.location;
  }
  AXValue s;
  ASSERT_EQ(ax->copyParameterizedAttribute(text, "AXStringForRange", AXRange{4, 7}, s), AXErr::Success);
  EXPECT_EQ(s.text(), u"meeting");
  EXPECT_EQ(ax->copyParameterizedAttribute(text, "AXStringForRange", AXRange{4, 100000}, s), AXErr::IllegalArgument);
}

}  // namespace
}  // namespace norv::testing
