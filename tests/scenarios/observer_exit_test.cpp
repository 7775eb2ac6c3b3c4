// The ways out of the process in virtual time: end of input, the reader of our output gone, a stop
// signal; each gives the user's clipboard back before the exit, at its time or at once.
#include <gtest/gtest.h>

#include "core/text.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {

const char* kCapture = R"({"type":"NORV_OBSERVER_CAPTURE","requestId":"c","region":{"x":0,"y":0,"width":9,"height":9}})";
const char* kHealth = R"({"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"h"})";

class ObserverExitTest : public ::testing::Test {
 protected:
  ObserverExitTest() : h(Env{{"NORV_OBSERVER_DEBUG", "1"}}) {}
  std::optional<std::string> board() { return h.desktop->pasteboard.plainText(); }
  // Steps until the exit; the seconds it took, or -1 when it did not come within `limit` steps.
  double stepsUntilExit(int limit = 40) {
    double start = h.loop.now();
    for (int i = 0; i < limit && h.exitStatus == -1; ++i) h.steps(1);
    return h.exitStatus == -1 ? -1 : h.loop.now() - start;
  }

  ObserverHarness h;
};

TEST_F(ObserverExitTest, EndOfInputRightAfterAPasteWaitsForTheRestore) {
  struct Case {
    const char* name;
    bool userCopies;  // during the wait: the user's newer copy stays
  };
  for (const Case c : {Case{"restored", false}, Case{"user copied meanwhile", true}}) {
    SCOPED_TRACE(c.name);
    ObserverHarness h(Env{{"NORV_OBSERVER_DEBUG", "1"}});
    h.start({R"({"text":"pasted"})"});
    h.background.runAll();
    h.steps(1);  // the paste, then the end of input
    EXPECT_NE(toUtf8(h.desktop->app(501)->focusedText()->text).find("pasted"), std::string::npos);
    EXPECT_EQ(h.exitStatus, -1);
    EXPECT_EQ(h.desktop->pasteboard.plainText(), "pasted");
    if (c.userCopies) h.desktop->userCopy("mine");
    for (int i = 0; i < 14; ++i) h.steps(1);
    EXPECT_EQ(h.exitStatus, -1);  // 1.5 s after the keystroke, not before
    for (int i = 0; i < 3; ++i) h.steps(1);
    EXPECT_EQ(h.exitStatus, 0);
    EXPECT_EQ(h.desktop->pasteboard.plainText(), c.userCopies ? "mine" : "earlier clipboard");
  }
}

TEST_F(ObserverExitTest, EndOfInputGivesALiveCheckInsertsClipboardBackAfterTheGuardTime) {
  h.start();
  h.observer->insertLiveCheckText(u"x");
  h.observer->requestExit();
  EXPECT_EQ(h.exitStatus, -1);
  double waited = stepsUntilExit();
  EXPECT_EQ(h.exitStatus, 0);
  EXPECT_GE(waited, 1.9);
  EXPECT_LE(waited, 2.1);
  EXPECT_EQ(board(), "earlier clipboard");
}

TEST_F(ObserverExitTest, AStopSignalWaitsForALiveCheckPasteOnItsWay) {
  // The paste keystroke went out; the front application reads the board only when it gets to it.
  struct Case {
    const char* name;
    bool landsAfter;   // the live check sees the paste land 0.5 s into the wait and gives the board back
    bool withdrawn;    // the paste was given up before the signal: the board stays empty until the guard
    double exitAfter;  // seconds from the signal to the exit, at most
    double notBefore;
  };
  const Case cases[] = {
      {"the paste never shows", false, false, 2.1, 1.9},
      {"the paste lands", true, false, 0.7, 0.45},
      {"a withdrawn paste", false, true, 2.1, 1.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObserverHarness h(Env{{"NORV_OBSERVER_DEBUG", "1"}});
    h.start();
    h.observer->insertLiveCheckText(u"x");
    if (c.withdrawn) h.observer->withdrawLiveCheckPaste();
    EXPECT_EQ(h.desktop->pasteboard.plainText(), c.withdrawn ? std::nullopt : std::optional<std::string>("x"));
    h.stopSignal = 15;
    if (c.landsAfter) h.loop.postDelayed(0.5, [&] { h.observer->restoreLiveCheckClipboard(); });
    const double start = h.loop.now();
    h.steps(1);
    EXPECT_EQ(h.exitStatus, -1);
    // Nothing more goes out once the signal came.
    h.observer->insertLiveCheckText(u"y");
    EXPECT_NE(h.desktop->pasteboard.plainText(), std::optional<std::string>("y"));
    for (int i = 0; i < 30 && h.exitStatus == -1; ++i) h.steps(1);
    EXPECT_EQ(h.exitStatus, 128 + 15);
    EXPECT_LE(h.loop.now() - start, c.exitAfter);
    EXPECT_GE(h.loop.now() - start, c.notBefore);
    EXPECT_EQ(h.desktop->pasteboard.plainText(), "earlier clipboard");
  }
}

TEST_F(ObserverExitTest, StopSignalRestoresAtOnceAndExits) {
  struct Case {
    const char* name;
    int signal;
    bool paste, userCopies;
    const char* board;
  };
  const Case cases[] = {
      {"term during a paste's wait", 15, true, false, "earlier clipboard"},
      {"int during a paste's wait", 2, true, false, "earlier clipboard"},
      {"user copied after the paste", 15, true, true, "mine"},
      {"nothing held", 15, false, false, "earlier clipboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObserverHarness h(Env{{"NORV_OBSERVER_DEBUG", "1"}});
    h.start();
    h.send(kCapture);  // an answer owed does not hold a stop back
    if (c.paste) h.send(R"({"text":"pasted"})");
    if (c.userCopies) h.desktop->userCopy("mine");
    h.steps(2);
    EXPECT_EQ(h.exitStatus, -1);
    h.stopSignal = c.signal;
    h.steps(1);
    EXPECT_EQ(h.exitStatus, 128 + c.signal);
    EXPECT_EQ(h.desktop->pasteboard.plainText(), c.board);
  }
}

TEST_F(ObserverExitTest, OutputGoneEndsTheProcessAfterTheRestoreAndTakesNoNewWork) {
  struct Case {
    const char* name;
    bool paste;
  };
  for (const Case c : {Case{"after a paste", true}, Case{"nothing held", false}}) {
    SCOPED_TRACE(c.name);
    ObserverHarness h(Env{{"NORV_OBSERVER_DEBUG", "1"}});
    h.start();
    h.send(kCapture);  // never answered: nobody could read it
    if (c.paste) h.send(R"({"text":"pasted"})");
    h.out.closeReader();
    h.send(kHealth);  // the write that fails
    h.send(R"({"text":"second"})");
    EXPECT_EQ(toUtf8(h.desktop->app(501)->focusedText()->text).find("second"), std::string::npos);
    h.steps(1);
    if (c.paste) {
      EXPECT_EQ(h.exitStatus, -1);  // the paste's restore is due first
      for (int i = 0; i < 16 && h.exitStatus == -1; ++i) h.steps(1);
    }
    EXPECT_EQ(h.exitStatus, 0);
    EXPECT_EQ(h.desktop->pasteboard.plainText(), "earlier clipboard");
  }
}

}  // namespace
}  // namespace norv::testing
