// Marks that follow the other application: the layout's hand-over to the overlay, clipping to the
// field's visible part, the position probe, coalesced layouts and the motion pauses while a window
// moves or the text scrolls. Demo desktop in virtual time; the field is the focused text area of
// "TextEdit" (pid 501) at 210,150 inside a scroll area at 200,142 (800x478), 8x16 point cells.
#include <gtest/gtest.h>

#include <limits>

#include "core/text.h"
#include "livecheck/mark_rects.h"
#include "overlay/norv_live_overlay.h"
#include "platform/sim/sim_ui.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {

constexpr double kTop = 150, kLeft = 210, kCellW = 8, kCellH = 16;

// An overlay that records what it is handed; whether its panel is on screen is the test's to say.
class RecordingOverlay final : public LiveOverlay {
 public:
  bool onScreen = true;
  int shows = 0, clears = 0;
  std::vector<NorvLiveOverlayItem> items;
  Rect frame;

  void show(const std::vector<NorvLiveOverlayItem>& handed, Rect screen, std::int32_t) override {
    ++shows;
    items = handed;
    frame = screen;
  }
  void clear() override {
    ++clears;
    items.clear();
  }
  void discardWindow() override { items.clear(); }
  void showAssist(const NorvAssistState&, const std::string&) override {}
  Rect screenFrame(Rect) override { return {0, 0, 1440, 900}; }
  bool windowOnScreen() override { return onScreen && !items.empty(); }
  bool marksOnScreen() override { return windowOnScreen(); }
  int coveredMarks() override { return 0; }
  bool targetWindowMoved() override { return false; }
  std::optional<std::string> coverDescription() override { return std::nullopt; }
  std::string diagnosticState() override { return "rec"; }
};

class LiveCheckMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.spell.misspelled = {{u"tomorow", {u"tomorrow"}}, {u"teh", {u"the"}}};
    auto base = rig.factory(h.loop, h.desktop->platform());
    h.makeLiveCheck = [this, base](LiveCheckCallbacks callbacks) {
      auto made = base(std::move(callbacks));
      if (recording) rig.engine->fixed.deps.makeOverlay = [o = recorder] { return o; };
      return made;
    };
    h.start();
    field = h.desktop->app(kTextEdit)->focusedText();
  }
  NorvLiveCheck& engine() { return *rig.engine; }
  // Checking on with `text` in the editor: the new field is checked and laid out at once.
  void enable(const std::u16string& text) {
    h.desktop->setValue(*field, text);
    h.send(kOn);
    ASSERT_TRUE(engine().held.field);
    ASSERT_TRUE(engine().marks.shown);
  }
  std::vector<NorvLiveOverlayItem> shownItems() {
    return recording ? recorder->items : rig.overlay ? rig.overlay->items() : std::vector<NorvLiveOverlayItem>{};
  }
  bool marksUp() { return engine().marks.shown && (recording || rig.overlay->marksOnScreen()); }
  Json control(Json op) { return h.desktop->control(op); }

  bool recording = false;  // set before the first command to use `recorder`
  std::shared_ptr<RecordingOverlay> recorder = std::make_shared<RecordingOverlay>();
  ObserverHarness h;
  LiveCheckRig rig;
  std::shared_ptr<SimElement> field;
};

TEST_F(LiveCheckMotionTest, AMarkLiesUnderItsWordsOneRectanglePerWord) {
  enable(u"We meet teh  new tomorow");
  ASSERT_EQ(engine().held.issues.size(), 2u);
  // One issue over three words with a double space: one rectangle per word, none for the gaps.
  NorvLiveIssue wide = engine().held.issues[0];
  wide.id = "style:8:teh  new tomorow";
  wide.kind = "style";
  wide.end = 24;
  engine().held.issues = {wide};
  engine().layout();
  auto items = shownItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].rects, (std::vector<Rect>{{kLeft + 8 * kCellW, kTop, 3 * kCellW, kCellH},
                                                {kLeft + 13 * kCellW, kTop, 3 * kCellW, kCellH},
                                                {kLeft + 17 * kCellW, kTop, 7 * kCellW, kCellH}}));
  EXPECT_EQ(items[0].kind, "style");
}

TEST_F(LiveCheckMotionTest, UnchangedMarksOnScreenAreLeftAloneAndAnyChangeIsHandedOver) {
  recording = true;
  enable(u"See you tomorow. Fine.");
  ASSERT_EQ(recorder->shows, 1);
  const double shownAt = engine().marks.lastShowAt;
  const Rect first = recorder->items.at(0).rects.at(0);

  h.loop.runFor(0.2);
  engine().layout();  // the same items, panel on screen: no call
  EXPECT_EQ(recorder->shows, 1);
  EXPECT_EQ(engine().marks.lastShowAt, shownAt);
  EXPECT_EQ(engine().marks.lastLayoutAt, h.loop.now());

  recorder->onScreen = false;  // the same items, but the panel left the screen
  engine().layout();
  EXPECT_EQ(recorder->shows, 2);
  EXPECT_EQ(engine().marks.lastShowAt, h.loop.now());
  recorder->onScreen = true;

  field->frame.x += 0.25;  // a quarter point is a change
  engine().layout();
  EXPECT_EQ(recorder->shows, 3);
  EXPECT_EQ(recorder->items.at(0).rects.at(0).x, first.x + 0.25);

  // Checking off, no field or a motion pause: only the time of the layout moves.
  engine().marks.motionUntil = h.loop.now() + 1;
  h.loop.runFor(0.01);
  field->frame.x += 1;
  engine().layout();
  EXPECT_EQ(recorder->shows, 3);
  EXPECT_EQ(engine().marks.lastLayoutAt, h.loop.now());
  EXPECT_TRUE(engine().marks.shown);
  engine().marks.motionUntil = 0;

  // An issue beyond the end of the text and an empty one get no item; with none left, the marks go.
  auto stale = engine().held.issues.at(0);
  stale.start = 20, stale.end = 40;
  auto empty = stale;
  empty.start = empty.end = 3;
  engine().held.issues = {empty, stale};
  engine().layout();
  EXPECT_FALSE(engine().marks.shown);
  EXPECT_EQ(recorder->clears, 1);
  EXPECT_TRUE(engine().marks.lastItems.empty());
  EXPECT_FALSE(engine().marks.lastProbe);  // the first issue has no word
  engine().held.issues.clear();
  engine().layout();
  EXPECT_EQ(recorder->clears, 1);  // nothing shown: nothing to clear
}

TEST_F(LiveCheckMotionTest, AFieldScrolledSoAnIssueIsOutOfViewHandsNoItemForIt) {
  enable(u"teh one\nteh two\nteh three");
  ASSERT_EQ(engine().held.issues.size(), 3u);
  ASSERT_EQ(shownItems().size(), 3u);
  // 36 points down: line 0 is above the scroll area (top 142), line 1 shows its lowest 4 points.
  Json answer = control(Json{{"op", "scroll"}, {"by", 36}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["scrollY"], 36);
  EXPECT_EQ(field->frame.y, kTop - 36);
  h.loop.runFor(0.05);
  EXPECT_FALSE(marksUp());  // scrolling takes the marks down
  EXPECT_EQ(engine().marks.lastClearCause, "scroll");
  h.loop.runFor(0.6);
  ASSERT_TRUE(marksUp());
  auto items = shownItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, engine().held.issues[1].id);
  EXPECT_EQ(items[0].rects, (std::vector<Rect>{{kLeft, 142, 3 * kCellW, 4}}));
  EXPECT_EQ(items[1].rects, (std::vector<Rect>{{kLeft, kTop - 36 + 2 * kCellH, 3 * kCellW, kCellH}}));
  // The probe is the first issue's word as measured, outside the view or not.
  EXPECT_EQ(engine().marks.lastProbe, (Rect{kLeft, kTop - 36, 3 * kCellW, kCellH}));

  // Scrolled on until the last line ends where the scroll area begins: zero height, no marks.
  control(Json{{"op", "scroll"}, {"y", 56}});
  h.loop.runFor(0.7);
  EXPECT_FALSE(engine().marks.shown);
  EXPECT_TRUE(engine().marks.lastProbe);
}

// Marks scrolled out of view come back when the text is scrolled back, however long it was away, and
// the watchdog does not count them as missing meanwhile.
TEST_F(LiveCheckMotionTest, MarksScrolledAwayComeBackWithTheTextAndAreNotReportedMissing) {
  enable(u"teh one\nfine two\nfine three");
  ASSERT_EQ(engine().held.issues.size(), 1u);
  struct Case {
    const char* name;
    double away;
    double down;  // 40: line 0, the only issue, lies above the scroll area; 600: the whole field does
    bool wheel;   // back with the wheel; else the text moves back unannounced (the keyboard) and the probe sees it
  };
  for (const Case& c : {Case{"short", 1.5, 40, true}, Case{"long", 5, 40, true}, Case{"field", 5, 600, true},
                        Case{"probe", 5, 40, false}}) {
    SCOPED_TRACE(c.name);
    control(Json{{"op", "scroll"}, {"y", c.down}});
    h.loop.runFor(0.6);
    ASSERT_FALSE(marksUp());
    ASSERT_EQ(engine().marks.motionUntil, 0);
    h.loop.runFor(c.away);
    if (c.wheel) {
      control(Json{{"op", "scroll"}, {"y", 0}});
    } else {
      field->frame.y = kTop;  // last: the scroll area still counts itself scrolled
    }
    const double back = h.loop.now();
    while (!marksUp() && h.loop.now() - back < 2) h.loop.runFor(0.01);
    ASSERT_TRUE(marksUp());
    EXPECT_LE(h.loop.now() - back, c.wheel ? 0.61 : 0.31);  // the pause after the wheel; the next probe
    EXPECT_EQ(shownItems().at(0).rects.at(0).y, kTop);
    h.loop.runFor(4);
  }
  EXPECT_TRUE(rig.events("diagnostic").empty());
}

TEST_F(LiveCheckMotionTest, MovingTheWindowClearsTheMarksUntilThreeTenthsAfterTheLastMove) {
  enable(u"See you tomorow. Fine.");
  const Rect before = shownItems().at(0).rects.at(0);
  // Three moves 0.1 s apart, each announced with "AXWindowMoved".
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(control(Json{{"op", "moveWindow"}, {"pid", kTextEdit}, {"x", 200 + 10 * i}})["ok"], true);
    h.loop.runFor(0.1);
    EXPECT_FALSE(marksUp()) << i;
    EXPECT_EQ(engine().marks.lastClearCause, "window-notification");
  }
  // The last move was 0.1 s ago: down until 0.3 s after it.
  h.loop.runFor(0.19);
  EXPECT_FALSE(marksUp());
  h.loop.runFor(0.02);
  ASSERT_TRUE(marksUp());
  EXPECT_EQ(engine().marks.motionUntil, 0);
  EXPECT_EQ(shownItems().at(0).rects.at(0), (Rect{before.x + 30, before.y, before.width, before.height}));

  // A resize is a motion too.
  ASSERT_EQ(control(Json{{"op", "moveWindow"}, {"pid", kTextEdit}, {"width", 900}})["ok"], true);
  h.loop.runFor(0.01);
  EXPECT_FALSE(marksUp());
  h.loop.runFor(0.3);
  EXPECT_TRUE(marksUp());
}

TEST_F(LiveCheckMotionTest, AWindowMovedWithoutNotificationIsSeenByTheOverlay) {
  enable(u"See you tomorow. Fine.");
  h.loop.runFor(0.1);  // a visibility pass records the target window
  auto* ui = dynamic_cast<SimUI*>(&h.desktop->ui());
  ASSERT_TRUE(ui);
  auto window = h.desktop->app(kTextEdit)->windows().at(0);
  Rect to = window->frame;
  to.y += 40;
  ASSERT_TRUE(ui->moveWindow(window->windowNumber, to));  // no notification
  h.loop.runFor(0.04);  // the next hover poll
  EXPECT_FALSE(marksUp());
  EXPECT_EQ(engine().marks.lastClearCause, "window-bounds");
  h.loop.runFor(0.3);
  ASSERT_TRUE(marksUp());
  EXPECT_EQ(shownItems().at(0).rects.at(0).y, kTop + 40);
}

TEST_F(LiveCheckMotionTest, ScrollingKeepsTheMarksDownAndTheyReturnAfterTheQuietTime) {
  enable(u"See you tomorow. Fine.");
  // Two seconds of wheel events, 0.05 s apart, not moving anything.
  for (int i = 0; i < 40; ++i) {
    control(Json{{"op", "scroll"}});
    h.loop.runFor(0.05);
    EXPECT_FALSE(marksUp()) << "at " << i;
  }
  EXPECT_EQ(engine().marks.lastClearCause, "scroll");
  // The last wheel event was 0.05 s ago: down until 0.45 s after it at the least, 0.6 s at the most.
  h.loop.runFor(0.39);
  EXPECT_FALSE(marksUp());
  h.loop.runFor(0.17);
  EXPECT_TRUE(marksUp());
  EXPECT_EQ(engine().marks.motionUntil, 0);
  EXPECT_FALSE(engine().marks.motionWork);

  // No marks and no pause: scrolling elsewhere starts nothing.
  engine().emitClear();
  control(Json{{"op", "scroll"}});
  h.loop.runFor(0.1);
  EXPECT_EQ(engine().marks.motionUntil, 0);
}

TEST_F(LiveCheckMotionTest, APauseIsExtendedNeverShortenedAndDropsAPendingLayout) {
  enable(u"See you tomorow. Fine.");
  engine().beginMotion(NorvLiveCheck::scrollQuiet, "scroll");  // as for a wheel event, once
  const double until = engine().marks.motionUntil;
  EXPECT_EQ(until, h.loop.now() + NorvLiveCheck::scrollQuiet);
  h.loop.runFor(0.05);
  // The text changes (a layout is waiting), then a move shorter than what is left of the pause.
  h.desktop->setValue(*field, field->text + u" Ok");
  engine().refreshText();
  ASSERT_TRUE(engine().marks.layoutWork);
  control(Json{{"op", "moveWindow"}, {"pid", kTextEdit}, {"x", 260}});
  h.loop.runFor(0.01);
  EXPECT_EQ(engine().marks.lastClearCause, "window-notification");
  EXPECT_EQ(engine().marks.motionUntil, until);  // the scroll's end stands
  EXPECT_FALSE(engine().marks.layoutWork);
  h.loop.runFor(until - h.loop.now() - 0.005);
  EXPECT_FALSE(marksUp());
  h.loop.runFor(0.01);
  EXPECT_TRUE(marksUp());
}

TEST(LiveCheckMotionLifetime, APauseOutlivingTheEngineEndsWithoutIt) {
  VirtualClock clock;
  EventLoop loop(clock, true);
  auto desktop = SimDesktop::demo(loop);
  LiveCheckRig rig;
  auto engine = rig.make(loop, desktop->platform());
  engine->beginMotion(NorvLiveCheck::scrollQuiet, "scroll");
  ASSERT_TRUE(engine->marks.motionWork);
  std::weak_ptr<NorvLiveCheck> weak = engine;
  engine.reset();
  rig.engine.reset();
  EXPECT_TRUE(weak.expired());
  loop.runFor(1);  // the end of the pause finds no engine
}

TEST_F(LiveCheckMotionTest, TheProbeLaysOutOnlyWhenTheFirstWordMoved) {
  enable(u"See you tomorow. Fine.");
  ASSERT_EQ(engine().marks.lastProbe, (Rect{kLeft + 8 * kCellW, kTop, 7 * kCellW, kCellH}));
  const double laidOut = engine().marks.lastLayoutAt;
  h.loop.runFor(0.65);  // probes at 0.3 and 0.6 s: unchanged
  EXPECT_EQ(engine().marks.lastLayoutAt, laidOut);
  field->frame.y += 1;  // the text moves by a point, nobody says so
  h.loop.runFor(0.3);
  EXPECT_GT(engine().marks.lastLayoutAt, laidOut);
  EXPECT_EQ(shownItems().at(0).rects.at(0).y, kTop + 1);
  EXPECT_EQ(engine().marks.lastProbe->y, kTop + 1);

  // What gives no probe: no issue, a first issue without words, a word that cannot be measured.
  auto issues = engine().held.issues;
  engine().held.issues.clear();
  EXPECT_FALSE(engine().probeRect());
  auto blank = issues.at(0);
  blank.start = 3, blank.end = 4;  // the space after "See"
  engine().held.issues = {blank, issues.at(0)};
  EXPECT_FALSE(engine().probeRect());
  engine().held.issues = issues;
  field->parameterizedNames = std::vector<std::string>{"AXStringForRange"};
  EXPECT_FALSE(engine().probeRect());
}

TEST_F(LiveCheckMotionTest, ABurstOfTextChangesGivesOneLayoutAFiftiethAfterThePrevious) {
  enable(u"See you tomorow.");
  h.loop.runFor(0.32);  // just past a probe tick
  engine().layout();
  const double before = engine().marks.lastLayoutAt;
  std::vector<double> starts;
  auto note = [&] {
    double at = engine().marks.lastLayoutAt;
    if (at != before && (starts.empty() || starts.back() != at)) starts.push_back(at);
  };
  std::u16string text = field->text;
  for (char16_t c : std::u16string(u" Fine")) {  // after the issue: its mark stays where it is
    text += c;
    h.desktop->setValue(*field, text);
    engine().refreshText();
    h.loop.runFor(0.005);
    note();
  }
  h.loop.runFor(0.05);
  note();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NEAR(starts[0] - before, NorvLiveCheck::layoutThrottle, 1e-6);
  EXPECT_FALSE(engine().marks.layoutWork);
}

// The visible part of a field: its frame, cut by the nearest scroll area among four ancestors and by
// its window.
TEST(LiveCheckVisibleFrame, Table) {
  constexpr const char* kDesktop = R"({
    "front": 701,
    "apps": [{"pid": 701, "bundleId": "com.example.Frames", "name": "Frames", "windows": [
      {"title": "W", "frame": {"x": 0, "y": 0, "width": 1000, "height": 800}, "elements": [
        {"role": "AXScrollArea", "frame": {"x": 100, "y": 100, "width": 400, "height": 100}, "children": [
          {"role": "AXTextArea", "ref": "lowerHalf", "value": "a", "frame": {"x": 100, "y": 0, "width": 400, "height": 200}}]},
        {"role": "AXScrollArea", "frame": {"x": 500, "y": 100, "width": 200, "height": 100}, "children": [
          {"role": "AXTextArea", "ref": "touching", "value": "a", "frame": {"x": 500, "y": 0, "width": 200, "height": 100}},
          {"role": "AXTextArea", "ref": "above", "value": "a", "frame": {"x": 500, "y": -300, "width": 200, "height": 100}}]},
        {"role": "AXScrollArea", "frame": {"x": 0, "y": 0, "width": 10, "height": 10}, "children": [
          {"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [
            {"role": "AXGroup", "children": [
              {"role": "AXTextArea", "ref": "fifth", "value": "a", "frame": {"x": 900, "y": 700, "width": 300, "height": 300}}]}]}]}]},
          {"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [
            {"role": "AXTextArea", "ref": "fourth", "value": "a", "frame": {"x": 0, "y": 0, "width": 300, "height": 300}}]}]}]}]},
        {"role": "AXScrollArea", "frame": {"x": 600, "y": 400, "width": 100, "height": 100}, "children": [
          {"role": "AXScrollArea", "errors": {"AXPosition": -25212}, "frame": {"x": 600, "y": 400, "width": 10, "height": 10},
           "children": [{"role": "AXTextArea", "ref": "framelessArea", "value": "a", "frame": {"x": 650, "y": 450, "width": 200, "height": 100}}]}]},
        {"role": "AXTextArea", "ref": "noFrame", "value": "a", "errors": {"AXSize": -25212}, "frame": {"x": 1, "y": 1, "width": 1, "height": 1}},
        {"role": "AXTextArea", "ref": "flat", "value": "a", "frame": {"x": 20, "y": 600, "width": 0, "height": 20}},
        {"role": "AXTextArea", "ref": "notFinite", "value": "a", "frame": {"x": 5, "y": 5, "width": 10, "height": 10}},
        {"role": "AXTextArea", "ref": "pastWindow", "value": "a", "frame": {"x": 900, "y": 300, "width": 300, "height": 40}}]},
      {"title": "Frameless", "frame": {"x": 0, "y": 0, "width": 50, "height": 50}, "elements": [
        {"role": "AXTextArea", "ref": "windowWithoutFrame", "value": "a", "frame": {"x": 40, "y": 40, "width": 300, "height": 40}}]}]}]
  })";
  VirtualClock clock;
  EventLoop loop(clock, true);
  std::string error;
  auto desktop = SimDesktop::fromJson(loop, *parseJsonDocument(kDesktop), error);
  ASSERT_TRUE(desktop) << error;
  desktop->app(701)->windows().at(1)->readErrors["AXSize"] = -25204;  // that window has no frame
  desktop->findRef(701, "notFinite")->frame.y = std::numeric_limits<double>::quiet_NaN();
  LiveCheckRig rig;
  auto engine = rig.make(loop, desktop->platform());
  Accessibility& ax = *desktop->platform().accessibility;
  auto handleOf = [&](const std::string& ref) -> AXElement {
    auto e = desktop->findRef(701, ref);
    std::vector<AXElement> queue{ax.application(701)};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      if (queue[i]->identity() == e->id) return queue[i];
      AXValue children;
      if (ax.copyAttribute(queue[i], "AXChildren", children) == AXErr::Success)
        for (auto& c : *children.get<AXValueList>()) queue.push_back(c.element());
    }
    return nullptr;
  };
  struct Case {
    const char* ref;
    std::optional<Rect> visible;
  };
  const Case cases[] = {
      {"lowerHalf", Rect{100, 100, 400, 100}},       // the scroll area shows its lower half
      {"touching", std::nullopt},                   // scrolled just out: zero height
      {"above", std::nullopt},                      // scrolled far out: nothing in common
      {"fifth", Rect{900, 700, 100, 100}},          // the scroll area is too far up; the window cuts
      {"fourth", Rect{0, 0, 10, 10}},               // four up is still looked at
      {"framelessArea", Rect{650, 450, 50, 50}},    // a scroll area without a frame: the next one up
      {"noFrame", std::nullopt},
      {"flat", std::nullopt},
      {"notFinite", std::nullopt},
      {"pastWindow", Rect{900, 300, 100, 40}},
      {"windowWithoutFrame", Rect{40, 40, 300, 40}},  // nothing to cut by
  };
  for (const auto& c : cases) {
    auto element = handleOf(c.ref);
    ASSERT_TRUE(element) << c.ref;
    EXPECT_EQ(engine->visibleFrame(element), c.visible) << c.ref;
  }
}

}  // namespace
}  // namespace norv::testing
