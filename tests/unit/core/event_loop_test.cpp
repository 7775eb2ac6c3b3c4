#include "core/event_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/executor.h"

namespace norv {
namespace {

struct LoopFixture : ::testing::Test {
  VirtualClock clock;
  EventLoop loop{clock, true};
  std::vector<std::string> log;
  double elapsed(TimeNs start) const { return nsToSeconds(clock.nowNs() - start); }
};

TEST_F(LoopFixture, MainQueueIsFifoAndNeverRunsInsidePost) {
  loop.post([&] { log.push_back("a"); });
  loop.post([&] {
    log.push_back("b");
    loop.post([&] { log.push_back("d"); });
  });
  loop.post([&] { log.push_back("c"); });
  EXPECT_TRUE(log.empty());
  loop.runFor(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(LoopFixture, DelayedItemsRunAtTheirTimeAndCancelledOnesNever) {
  TimeNs start = clock.nowNs();
  double ranAt = -1;
  loop.postDelayed(0.25, [&] { ranAt = elapsed(start); });
  auto cancelled = loop.postDelayed(0.1, [&] { log.push_back("cancelled ran"); });
  cancelled->cancel();
  loop.runFor(0.1);
  EXPECT_EQ(ranAt, -1);
  loop.runFor(0.1);
  loop.runFor(0.1);
  EXPECT_DOUBLE_EQ(ranAt, 0.25);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(cancelled->hasRun());
}

TEST_F(LoopFixture, OddDelaysAreDefined) {
  // NaN and negative delays run as 0; an infinite or huge one never fires and overflows nothing.
  int ran = 0;
  loop.postDelayed(std::nan(""), [&] { ++ran; });
  loop.postDelayed(-5, [&] { ++ran; });
  loop.postDelayed(std::numeric_limits<double>::infinity(), [&] { ran += 100; });
  loop.postDelayed(1e300, [&] { ran += 100; });
  loop.runFor(0.1);
  EXPECT_EQ(ran, 2);
  loop.runUntilIdle(3600);
  EXPECT_EQ(ran, 2);
}

TEST_F(LoopFixture, RepeatingTimerFiresOnItsGridUntilInvalidated) {
  TimeNs start = clock.nowNs();
  std::vector<double> fires;
  TimerHandle timer;
  timer = loop.scheduleTimer(1.0 / 30, true, [&] {
    fires.push_back(elapsed(start));
    if (fires.size() == 3) timer->invalidate();
  });
  loop.runFor(1.0);
  ASSERT_EQ(fires.size(), 3u);
  EXPECT_NEAR(fires[2], 3.0 / 30, 1e-9);
  TimerHandle once = loop.scheduleTimer(0.03, false, [&] { fires.push_back(-1); });
  loop.runFor(0.1);
  EXPECT_EQ(fires.back(), -1);
  EXPECT_FALSE(once->isValid());
}

TEST_F(LoopFixture, RepeatingTimerSkipsTheFiresABlockingSleepMissed) {
  // After the main thread was blocked for a second, a 30 Hz timer fires once and keeps its grid,
  // instead of catching up with thirty fires in a row.
  TimeNs start = clock.nowNs();
  std::vector<double> fires;
  TimerHandle timer = loop.scheduleTimer(1.0 / 30, true, [&] { fires.push_back(elapsed(start)); });
  loop.sleep(1.0);
  loop.runFor(0);
  ASSERT_EQ(fires.size(), 1u);
  loop.runFor(0.05);
  ASSERT_EQ(fires.size(), 2u);
  EXPECT_NEAR(fires[1], 31.0 / 30, 1e-6);
  timer->invalidate();
}

TEST_F(LoopFixture, BlockingSleepLetsTheDesktopActButRunsNoObserverWork) {
  bool copied = false, observerRan = false;
  loop.postWorld(0.05, [&] { copied = true; });
  loop.post([&] { observerRan = true; });
  loop.postDelayed(0.01, [&] { observerRan = true; });
  TimeNs start = clock.nowNs();
  EXPECT_TRUE(loop.sleepUntil(0.5, 0.01, [&] { return copied; }));
  EXPECT_FALSE(observerRan);
  EXPECT_NEAR(elapsed(start), 0.05, 1e-9);
  loop.sleep(0.2);
  EXPECT_FALSE(observerRan);
  EXPECT_NEAR(elapsed(start), 0.25, 1e-9);
  loop.runFor(0);
  EXPECT_TRUE(observerRan);
}

TEST_F(LoopFixture, SleepUntilGivesUpAtItsTimeOut) {
  TimeNs start = clock.nowNs();
  EXPECT_FALSE(loop.sleepUntil(0.5, 0.05, [] { return false; }));
  EXPECT_NEAR(elapsed(start), 0.5, 1e-9);
}

TEST_F(LoopFixture, AppEventEndsTheWaitEarly) {
  loop.postWorld(0.04, [&] { loop.postAppEvent({1, [&] { log.push_back("dispatched"); }}); });
  TimeNs start = clock.nowNs();
  auto event = loop.runUntilAppEvent(0.1);
  ASSERT_TRUE(event.has_value());
  EXPECT_NEAR(elapsed(start), 0.04, 1e-9);
  event->dispatch();
  EXPECT_EQ(log, std::vector<std::string>{"dispatched"});
  EXPECT_FALSE(loop.runUntilAppEvent(0.1).has_value());
}

TEST(RealLoop, CrossThreadPostWakesTheLoop) {
  RealClock clock;
  EventLoop loop(clock, false);
  ThreadPoolExecutor pool;
  std::atomic<int> got{0};
  pool.post([&] { loop.post([&] { got = 7; }); });
  for (int i = 0; i < 50 && got == 0; ++i) loop.runFor(0.1);
  EXPECT_EQ(got, 7);
}

TEST(ManualExecutorTest, RunsInTheOrderTheTestChooses) {
  ManualExecutor ex;
  std::vector<int> order;
  ex.post([&] { order.push_back(1); });
  ex.post([&] { order.push_back(2); });
  ex.post([&] { order.push_back(3); });
  EXPECT_TRUE(ex.runAt(2));
  EXPECT_TRUE(ex.runNext());
  EXPECT_EQ(ex.runAll(), 1u);
  EXPECT_FALSE(ex.runNext());
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
}

}  // namespace
}  // namespace norv
