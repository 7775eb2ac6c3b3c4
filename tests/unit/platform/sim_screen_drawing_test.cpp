// Screens drawn by the main loop for the screenshot interface and the screenshot tool: in virtual
// time, what a caller off the loop gets when the loop turns in time, late or not at all; on real
// threads, that a caller waiting for the loop holds nothing the loop needs.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/sim/sim_screenshot.h"

namespace norv {
namespace {

// A screen whose drawing (the loop's) is dark grey and whose still picture, without the windows, white.
Image drawnScreen() { return Image::filled(40, 20, 30, 30, 30); }
Image stillScreen() { return Image::filled(40, 20, 255, 255, 255); }

struct DrawingLoop {
  VirtualClock clock;
  EventLoop loop{clock, true};
  int draws = 0;
  LoopScreenDrawer drawer{loop, [this]() -> ScreenDrawing {
                            ++draws;
                            return drawnScreen();
                          }};
  void busyFor(double seconds) { clock.advanceTo(clock.nowNs() + durationToNs(seconds)); }
};

const Image* imageOf(const ScreenDrawing& d) { return std::get_if<Image>(&d); }
std::string errorOf(const ScreenDrawing& d) {
  auto* e = std::get_if<std::string>(&d);
  return e ? *e : "";
}

TEST(SimScreenDrawing, TheLoopDrawsOnlyForACallerStillWaitingAndInTime) {
  {
    SCOPED_TRACE("the loop turns in time");
    DrawingLoop w;
    auto ticket = w.drawer.request();
    EXPECT_EQ(w.draws, 0);  // never on the caller's thread
    w.busyFor(0.9);
    w.loop.runFor(0.1);
    auto got = ticket.wait(std::chrono::nanoseconds(0));
    ASSERT_NE(imageOf(got), nullptr) << errorOf(got);
    EXPECT_EQ(imageOf(got)->pixel(0, 0)[0], 30);
    EXPECT_EQ(w.draws, 1);
  }
  {
    SCOPED_TRACE("the loop was busy past the second");
    DrawingLoop w;
    auto ticket = w.drawer.request();
    w.busyFor(1.2);
    w.loop.runFor(0.1);
    EXPECT_EQ(errorOf(ticket.wait(std::chrono::nanoseconds(0))),
              "the screen could not be drawn within 1 s: the main loop was busy");
    EXPECT_EQ(w.draws, 0);  // a late drawing is not made for nothing
  }
  {
    SCOPED_TRACE("the caller stopped waiting before the loop turned");
    DrawingLoop w;
    auto ticket = w.drawer.request();
    EXPECT_EQ(errorOf(ticket.wait(std::chrono::nanoseconds(0))),
              "the screen could not be drawn in time: the main loop did not answer");
    { auto dropped = w.drawer.request(); }  // a caller gone without waiting
    w.loop.runFor(0.1);
    EXPECT_EQ(w.draws, 0);
  }
  {
    SCOPED_TRACE("the loop's own thread");
    DrawingLoop w;
    EXPECT_NE(imageOf(w.drawer()), nullptr);
    EXPECT_EQ(w.draws, 1);
  }
}

// The screenshot interface takes what the screen shows now; a screen that could not be drawn fails
// the screenshot instead of answering with the still picture, which lacks the windows.
TEST(SimScreenDrawing, ScreenshotOfALiveScreenIsItsDrawingOrAFailure) {
  struct Case {
    const char* name;
    ScreenDrawing drawing;
    int pixel;  // -1: the screenshot fails with the drawing's error
  };
  const Case cases[] = {
      {"drawn", drawnScreen(), 30},
      {"loop busy", std::string("the screen could not be drawn within 1 s: the main loop was busy"), -1},
      {"renderer missing", std::string("renderer unavailable: no module"), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualExecutor queue;
    SimScreenImage screen{1, {0, 0, 40, 20}, 1, "", stillScreen(), [&c] { return c.drawing; }};
    SimScreenshotService shots(queue, {screen});
    std::optional<ScreenshotAnswer> answer;
    ScreenshotRequest request;
    request.displayID = 1;
    request.sourceRect = {0, 0, 10, 10};
    request.width = request.height = 10;
    shots.requestScreenshot(request, [&](ScreenshotAnswer a) { answer = std::move(a); });
    queue.runAll();
    ASSERT_TRUE(answer);
    if (c.pixel < 0) {
      EXPECT_FALSE(answer->image);
      EXPECT_EQ(answer->error, std::get<std::string>(c.drawing));
    } else {
      ASSERT_TRUE(answer->image);
      EXPECT_EQ(answer->image->pixel(0, 0)[0], c.pixel);
    }
  }
}

// Real threads: a worker of the screenshot interface waits for the loop to draw; meanwhile the loop's
// thread starts the next capture (shareable content) and reads the count, then draws. Holding the
// service's lock while waiting would leave the loop's thread stuck until the worker gave up.
TEST(SimScreenDrawingThreads, AWorkerWaitingForTheLoopHoldsNothingTheLoopNeeds) {
  ManualExecutor queue;
  DrawingLoop w;
  std::promise<void> posted;
  auto live = [&]() -> ScreenDrawing {
    auto ticket = w.drawer.request();
    posted.set_value();
    return ticket.wait(std::chrono::seconds(30));
  };
  SimScreenshotService shots(queue, {SimScreenImage{1, {0, 0, 40, 20}, 1, "", stillScreen(), live}});
  std::optional<ScreenshotAnswer> shot;
  std::thread worker([&] {
    ScreenshotRequest request;
    request.displayID = 1;
    request.sourceRect = {0, 0, 40, 20};
    request.width = 40;
    request.height = 20;
    shots.requestScreenshot(request, [&](ScreenshotAnswer a) { shot = std::move(a); });
  });
  posted.get_future().wait();
  std::optional<ShareableContentAnswer> content;
  shots.requestShareableContent([&](ShareableContentAnswer a) { content = std::move(a); });
  EXPECT_EQ(shots.requests(), 1);
  w.loop.runFor(0);  // the loop turns: the drawing is due now
  worker.join();
  queue.runAll();
  ASSERT_TRUE(content && content->content);
  ASSERT_TRUE(shot && shot->image) << shot->error.value_or("");
  EXPECT_EQ(shot->image->pixel(0, 0)[0], 30);
  EXPECT_EQ(w.draws, 1);
}

}  // namespace
}  // namespace norv
