// Mouse routing of the simulated window system: which window a press goes to, the release to the
// view that got the press, the tracking areas' entered and exited events, and the lifetime of a
// panel or view that a handler closes or replaces.
#include <gtest/gtest.h>

#include <functional>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_ui.h"

namespace norv::testing {
namespace {

class Recorder : public View {
 public:
  Recorder(std::string name, Rect frame, std::vector<std::string>& log, bool firstMouse = true)
      : View(frame), name(std::move(name)), log_(log), firstMouse_(firstMouse) {}
  bool acceptsFirstMouse() const override { return firstMouse_; }
  void mouseDown(const MouseEvent& e) override {
    log_.push_back(name + " down " + where(e));
    if (onDown) onDown();
    log_.push_back(name + " after down");
  }
  void mouseUp(const MouseEvent& e) override {
    log_.push_back(name + " up " + where(e));
    if (onUp) onUp();
    log_.push_back(name + " after up");  // touches this view once the handler is done
  }
  void mouseEntered(const MouseEvent&) override { log_.push_back(name + " entered"); }
  void mouseExited(const MouseEvent&) override { log_.push_back(name + " exited"); }
  std::string where(const MouseEvent& e) const {
    const Point local = convertFromWindow(e.locationInWindow);
    return bounds().contains(local) ? "inside" : "outside";
  }
  void track() { addTrackingArea({{}, TrackingOption::MouseEnteredAndExited | TrackingOption::ActiveAlways |
                                          TrackingOption::InVisibleRect, this}); }

  std::string name;
  std::function<void()> onDown, onUp;

 private:
  std::vector<std::string>& log_;
  bool firstMouse_;
};

// One 1440x900 screen, the editor in front, a click-through panel over the whole screen (level 3)
// and a card-like panel (level 4) at top-left (300, 230), 200x100, with two rows of 30 points.
class Mouse : public ::testing::Test {
 protected:
  Mouse() : loop(clock, true), desktop(SimDesktop::create(loop)) {
    desktop->screens.push_back({{0, 0, 1440, 900}, "", std::nullopt});
    auto& editor = desktop->addApp(501, "com.example.TextEdit", "TextEdit");
    desktop->addWindow(editor, "Notes", {200, 120, 800, 500});
    desktop->bringToFront(501);

    marks = ui().makePanel({}, WindowStyle::NonactivatingPanel, WindowBacking::Buffered, false);
    marks->ignoresMouseEvents = true;
    marks->level = WindowLevel::Floating;
    marks->setFrame({0, 0, 1440, 900}, false);
    marks->orderFrontRegardless();

    card = ui().makePanel({}, WindowStyle::NonactivatingPanel, WindowBacking::Buffered, false);
    card->level = WindowLevel::TornOffMenu;
    card->setFrame({300, 900 - 330, 200, 100}, false);
    root = std::make_shared<Recorder>("card", Rect{0, 0, 200, 100}, log, false);
    rowA = std::make_shared<Recorder>("a", Rect{6, 6, 188, 30}, log);
    rowB = std::make_shared<Recorder>("b", Rect{6, 36, 188, 30}, log);
    label = std::make_shared<Recorder>("label", Rect{8, 5, 100, 20}, log, false);
    rowA->addSubview(label);
    rowA->track();
    rowB->track();
    root->addSubview(rowA);
    root->addSubview(rowB);
    card->contentView = root;
    card->orderFrontRegardless();
  }
  SimUI& ui() { return desktop->ui(); }
  // Main-loop steps as the observer's loop runs them once it dispatches application events.
  void pump() {
    for (int i = 0; i < 50; ++i) {
      auto e = loop.runUntilAppEvent(0.01);
      if (!e) return;
      if (e->dispatch) e->dispatch();
    }
  }
  // A click after the pointer has come to rest at `p`; the log then holds only the click.
  void clickAt(Point p) {
    desktop->userMove(p);
    pump();
    log.clear();
    desktop->userClick(p, 1);
    loop.runFor(0.01);
    pump();
  }
  int appGot(std::uint32_t type) {
    int n = 0;
    for (auto& d : desktop->deliveries)
      if (d.event.type == type) ++n;
    return n;
  }
  static Point inA() { return {360, 250}; }  // top-left screen points
  static Point inB() { return {360, 280}; }

  VirtualClock clock;
  EventLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<Panel> marks, card;
  std::shared_ptr<Recorder> root, rowA, rowB, label;
  std::vector<std::string> log;
};

TEST_F(Mouse, APressOnTheCardGoesToItAndAPressElsewhereFallsThroughTheMarksToTheApplication) {
  clickAt(inB());
  EXPECT_EQ(log, (std::vector<std::string>{"b down inside", "b after down", "b up inside", "b after up"}));
  EXPECT_EQ(appGot(EventType::LeftMouseDown), 0);
  EXPECT_EQ(appGot(EventType::LeftMouseUp), 0);

  clickAt({600, 400});  // over the editor, under the click-through panel
  EXPECT_EQ(log, (std::vector<std::string>{}));
  EXPECT_EQ(appGot(EventType::LeftMouseDown), 1);
  EXPECT_EQ(appGot(EventType::LeftMouseUp), 1);
}

// The label takes no first click: its row gets the press. The card's own background takes none
// either, so a press there does nothing at all (and does not reach the application).
TEST_F(Mouse, TheDeepestViewThatTakesTheFirstClickGetsIt) {
  clickAt({320, 245});  // on the label inside row a
  EXPECT_EQ(log, (std::vector<std::string>{"a down inside", "a after down", "a up inside", "a after up"}));
  clickAt({302, 232});  // card margin
  EXPECT_EQ(log, (std::vector<std::string>{}));
  EXPECT_EQ(appGot(EventType::LeftMouseDown), 0);
}

TEST_F(Mouse, TheReleaseGoesToTheViewThatGotThePressWhereverItHappens) {
  desktop->userMove(inA());
  desktop->userPress(0);
  desktop->userMove(inB());
  desktop->userMove({900, 700});  // off the card
  desktop->userRelease(0);
  loop.runFor(0.01);
  pump();
  std::vector<std::string> clicks;
  for (auto& l : log)
    if (l.find(" down ") != std::string::npos || l.find(" up ") != std::string::npos) clicks.push_back(l);
  EXPECT_EQ(clicks, (std::vector<std::string>{"a down inside", "a up outside"}));
  EXPECT_EQ(appGot(EventType::LeftMouseUp), 0);
  EXPECT_EQ(appGot(EventType::LeftMouseDragged), 0);
}

TEST_F(Mouse, TrackingAreasReportEnteringAndLeavingInOrder) {
  desktop->userMove(inA());
  pump();
  desktop->userMove({inA().x + 3, inA().y});  // inside still: nothing new
  pump();
  desktop->userMove(inB());
  pump();
  desktop->userMove({900, 700});
  pump();
  EXPECT_EQ(log, (std::vector<std::string>{"a entered", "a exited", "b entered", "b exited"}));
  // Moves far from our panels queue nothing for us.
  desktop->userMove({950, 700});
  EXPECT_FALSE(loop.runUntilAppEvent(0.01));
}

// A handler that closes its panel and drops every other owner of it and of its views: the
// dispatcher keeps them alive until the handler has returned (AddressSanitizer checks the rest).
TEST_F(Mouse, AHandlerMayCloseItsOwnPanel) {
  std::weak_ptr<View> weakRow = rowA;
  std::weak_ptr<Panel> weakPanel = card;
  rowA->onUp = [this] {
    card->orderOut();
    card->close();
    card.reset();
    root.reset();
    rowA.reset();
    label.reset();
  };
  clickAt(inA());
  EXPECT_EQ(log.back(), "a after up");
  EXPECT_TRUE(weakRow.expired());
  EXPECT_TRUE(weakPanel.expired());
}

// Replaced during its press, the row is released once the press's handler returns: the release then
// reaches nobody.
TEST_F(Mouse, AHandlerMayReplaceTheCardUnderThePointer) {
  std::weak_ptr<View> weakRoot = root;
  rowA->onDown = [this] {
    auto fresh = std::make_shared<Recorder>("fresh", Rect{0, 0, 200, 100}, log, false);
    card->contentView = fresh;
    root.reset();
    rowA.reset();
    label.reset();
  };
  clickAt(inA());
  EXPECT_EQ(log, (std::vector<std::string>{"a down inside", "a after down"}));
  EXPECT_TRUE(weakRoot.expired());
}

}  // namespace
}  // namespace norv::testing
