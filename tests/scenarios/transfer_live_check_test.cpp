// The callbacks the live-check engine writes through, in virtual time on the demo desktop
// ("TextEdit" in front with a focused text area; the board holds "earlier clipboard").
#include <gtest/gtest.h>

#include "support/demo_apps.h"

#include "core/text.h"
#include "livecheck/norv_live_check.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {

// An engine that takes every command and does nothing: the test drives the callbacks itself.
class NoEngine final : public LiveCheckCommands {
 public:
  void handleCommand(const Json&) override {}
  void handleApply(const Json&) override {}
  void handleIgnore(const Json&) override {}
  void handleAssistResult(const Json&) override {}
  void handleReadabilityResult(const Json&) override {}
  void handleSuggestResult(const Json&) override {}
};



class TransferLiveCheckTest : public ::testing::Test {
 protected:
  TransferLiveCheckTest() : h(Env{{"NORV_OBSERVER_DEBUG", "1"}}) {
    h.makeLiveCheck = [this](LiveCheckCallbacks given) {
      callbacks = std::move(given);
      return std::make_shared<NoEngine>();
    };
    h.start();
    // The engine, and with it the callbacks, comes with the first live-check command.
    h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK"})");
    field = h.desktop->app(kTextEdit)->focusedText();
    h.desktop->setValue(*field, u"one two");
    h.desktop->setSelection(*field, {7, 0});
    h.err.clear();
  }
  std::optional<std::string> board() { return h.desktop->pasteboard.plainText(); }
  std::string text() { return toUtf8(field->text); }
  std::vector<SimDesktop::Delivered> keysTo(std::int32_t pid) {
    std::vector<SimDesktop::Delivered> keys;
    for (auto& d : h.desktop->deliveries)
      if (d.pid == pid && (d.event.type == EventType::KeyDown || d.event.type == EventType::KeyUp))
        keys.push_back(d);
    return keys;
  }

  ObserverHarness h;
  LiveCheckCallbacks callbacks;
  std::shared_ptr<SimElement> field;
};

TEST_F(TransferLiveCheckTest, EmitWritesTheEnginesObjectUnchanged) {
  // The engine builds the whole envelope; the callback adds nothing around it.
  callbacks.emit(Json{{"liveCheck", Json{{"event", "turn-off"}}}});
  callbacks.emit(Json{{"liveCheck", Json{{"event", "marks"}, {"path", "a/b"}, {"text", "caf\u00e9"}}}});
  EXPECT_EQ(h.outLines(), (std::vector<std::string>{R"({"liveCheck":{"event":"turn-off"}})",
                                                    "{\"liveCheck\":{\"event\":\"marks\",\"path\":\"a\\/b\","
                                                    "\"text\":\"caf\u00e9\"}}"}));
  // A payload the writer refuses is reported with the live-check tag, not written.
  callbacks.emit(Json{{"liveCheck", Json{{"event", "bad"}, {"x", std::nan("")}}}});
  EXPECT_EQ(h.outLines().size(), 2u);
  auto reports = h.errorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["context"]["operation"], "live-check");
}

TEST_F(TransferLiveCheckTest, ThreeInsertsThenRestoreGiveTheOriginalBackOnce) {
  callbacks.insert(u" three", kTextEdit);
  callbacks.insert(u" four", kTextEdit);
  h.steps(1);
  callbacks.insert(u" five", kTextEdit);
  EXPECT_EQ(text(), "one two three four five");
  EXPECT_EQ(board(), " five");
  // Our own writes carry the transient marker.
  EXPECT_EQ(h.desktop->pasteboard.items().at(0).entries.at(0).first, PasteboardType::Transient);

  callbacks.restoreClipboard();
  EXPECT_EQ(board(), "earlier clipboard");
  auto count = h.desktop->pasteboard.changeCount();
  callbacks.restoreClipboard();  // nothing held any more
  h.steps(20);
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), count);
  EXPECT_EQ(board(), "earlier clipboard");
  // No activation and no clear payload: the inserts type into whatever is in front.
  EXPECT_TRUE(h.outLines().empty());
}

TEST_F(TransferLiveCheckTest, UserCopyBetweenInsertsIsKept) {
  struct Case {
    const char* name;
    bool insertAfterCopy;
  };
  for (const Case c : {Case{"copy then restore", false}, Case{"copy, insert, restore", true}}) {
    SCOPED_TRACE(c.name);
    h.desktop->userCopy("before");
    callbacks.insert(u"a", kTextEdit);
    h.steps(2);
    h.desktop->userCopy("mine");
    if (c.insertAfterCopy) callbacks.insert(u"b", kTextEdit);
    callbacks.restoreClipboard();
    h.steps(20);
    EXPECT_EQ(board(), "mine");
    EXPECT_FALSE(h.observer->clipboard.heldClipboard);
  }
}

TEST_F(TransferLiveCheckTest, InsertAndPasteCallbacksShareOneHeldClipboard) {
  // An insert, then a replacement pasted into a process: one hold of the user's clipboard, the live
  // check's, given back once by its restore (when the field shows the paste), and it stays.
  callbacks.insert(u"x", kTextEdit);
  callbacks.paste(u"y", kTextEdit, nullptr);
  h.steps(16);
  EXPECT_EQ(board(), "y");
  EXPECT_EQ(text(), "one twoxy");
  callbacks.restoreClipboard();
  EXPECT_EQ(board(), "earlier clipboard");
  h.desktop->userCopy("later");
  h.steps(30);
  EXPECT_EQ(board(), "later");
}

TEST_F(TransferLiveCheckTest, APastedReplacementStaysOnTheClipboardForTheGuardTimeAtMost) {
  callbacks.paste(u"y", kTextEdit, nullptr);
  const double sent = h.loop.now();
  h.loop.runFor(NorvLiveCheck::pasteGuard - 0.01);
  EXPECT_EQ(board(), "y");
  h.loop.runFor(0.02);
  EXPECT_EQ(board(), "earlier clipboard");
  EXPECT_FALSE(h.observer->clipboard.heldClipboard);
  EXPECT_NEAR(h.loop.now() - sent, NorvLiveCheck::pasteGuard, 0.011);
}

TEST_F(TransferLiveCheckTest, EmptyTextSendsOneBackspace) {
  struct Case {
    const char* name;
    bool insert;  // else the paste callback
  };
  for (const Case c : {Case{"insert", true}, Case{"paste", false}}) {
    SCOPED_TRACE(c.name);
    h.desktop->deliveries.clear();
    h.desktop->setValue(*field, u"one two");
    h.desktop->setSelection(*field, {7, 0});
    auto count = h.desktop->pasteboard.changeCount();
    auto tap = h.desktop->tap();
    std::vector<bool> tapDuringKey;
    h.desktop->at(0.01, [&] { tapDuringKey.push_back(tap->isEnabled()); });
    TimeNs start = h.loop.nowNs();

    if (c.insert) callbacks.insert(u"", kTextEdit);
    else callbacks.paste(u"", kTextEdit, nullptr);

    auto keys = keysTo(kTextEdit);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].event.type, EventType::KeyDown);
    EXPECT_EQ(keys[1].event.type, EventType::KeyUp);
    for (auto& k : keys) {
      EXPECT_EQ(k.event.keyCode, 51);
      EXPECT_EQ(k.event.flags, 0u);
    }
    EXPECT_EQ(h.loop.nowNs() - start, durationToNs(0.02));
    EXPECT_EQ(text(), "one tw");
    EXPECT_EQ(h.desktop->pasteboard.changeCount(), count);
    EXPECT_FALSE(h.observer->clipboard.heldClipboard);
    EXPECT_TRUE(h.outLines().empty());  // no clear payload
    EXPECT_EQ(tapDuringKey, std::vector<bool>{!c.insert});
    if (c.insert) {
      // Resumed 0.2 s after the call returned, not before.
      h.loop.runFor(0.199);
      EXPECT_FALSE(tap->isEnabled());
      EXPECT_EQ(h.observer->pasting.tapSuspendDepth, 1);
      h.loop.runFor(0.002);
      EXPECT_TRUE(tap->isEnabled());
      EXPECT_EQ(h.observer->pasting.tapSuspendDepth, 0);
    } else {
      EXPECT_EQ(h.observer->pasting.tapSuspendDepth, 0);
    }
  }
}

TEST_F(TransferLiveCheckTest, QuickInsertsKeepTheTapOffUntilAfterTheLast) {
  auto tap = h.desktop->tap();
  callbacks.insert(u"a", kTextEdit);
  h.loop.runFor(0.15);
  callbacks.insert(u"b", kTextEdit);
  double lastReturned = h.loop.now();
  h.loop.runFor(0.1);  // the first resume is due here
  EXPECT_FALSE(tap->isEnabled());
  EXPECT_EQ(h.observer->pasting.tapSuspendDepth, 1);
  h.loop.runFor(0.1);
  EXPECT_TRUE(tap->isEnabled());
  EXPECT_NEAR(h.observer->pasting.lastTapResumeAt, lastReturned + 0.2, 1e-6);
}

TEST_F(TransferLiveCheckTest, CallbacksOutlivingTheObserverDoNothing) {
  auto count = h.desktop->pasteboard.changeCount();
  h.desktop->deliveries.clear();
  h.observer.reset();
  callbacks.emit(Json{{"event", "turn-off"}});
  callbacks.insert(u"x", kTextEdit);
  callbacks.paste(u"", kTextEdit, nullptr);
  callbacks.restoreClipboard();
  EXPECT_TRUE(h.outLines().empty());
  EXPECT_TRUE(h.desktop->deliveries.empty());
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), count);
}

}  // namespace
}  // namespace norv::testing
