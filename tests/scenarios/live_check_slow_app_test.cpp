// A fix's paste on its way in an application whose every Accessibility call is slow (a large web page
// answers each one in tens of milliseconds), in virtual time on the demo desktop: the user moves the
// caret and types meanwhile. The engine's own work on that application waits while the fix applies,
// so the fix gives its paste up and reports within 0.25 s of the user's first key, on both roads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {

constexpr const char16_t* kSlowText = u"Meet me at the cafe tonight.";
constexpr const char16_t* kSlowTyped = u"Ok ";
// The paste shows this long after its keystroke, within the 2 s the fix waits for it.
constexpr double kSlowPaste = 1.9;

// Calls the fix itself never makes: the engine's field search, layout and marks.
const std::vector<std::string> kNotTheFixsCalls{"AXRole", "AXChildren", "AXParent", "AXWindow", "AXPosition",
                                               "AXSize", "AXBoundsForRange"};

// What one fix did: its report after the user's first key, the engine's own calls between the paste
// keystroke and the report, and, once the paste's guard time ended, the field and the marks.
struct SlowAppRound {
  std::string code = "no report";
  double reportAfterKey = 1e9;
  int othersDuringWait = -1;
  std::u16string text;
  std::vector<std::string> marked;  // the ids of the marked issues
};

// On a fresh desktop: `pid`'s focused field holds kSlowText with "cafe" marked, every call on the
// application takes `latency`; the fix of "cafe" is asked for, and `keyAfterPaste` seconds after its
// paste keystroke the user puts the caret at the start and types kSlowTyped.
SlowAppRound slowAppFix(std::int32_t pid, double latency, double keyAfterPaste) {
  ObserverHarness h;
  LiveCheckRig rig;
  rig.spell.misspelled = {{u"cafe", {u"caf\u00e9"}}};
  h.makeLiveCheck = rig.factory(h.loop, h.desktop->platform());
  SimApp& app = *h.desktop->app(pid);
  h.desktop->bringToFront(pid);
  auto field = app.focusedText();
  h.desktop->setValue(*field, kSlowText);
  h.desktop->setSelection(*field, {static_cast<std::int64_t>(field->text.size()), 0});
  // The editor takes no in-place edit: the native road pastes too.
  app.reactions["setSelectedText"].ignore = true;
  app.reactions["paste"].latency = kSlowPaste;
  app.latency = latency;
  h.start();
  h.send(kOn);
  for (int i = 0; i < 30 && !(rig.engine->marks.shown && !rig.engine->held.issues.empty()); ++i) h.steps();
  SlowAppRound round;
  if (!rig.engine->marks.shown || rig.engine->held.issues.empty()) {
    ADD_FAILURE() << "no marks before the fix";
    return round;
  }
  const std::string id = rig.engine->held.issues.front().id;

  auto others = [&] {
    int n = 0;
    for (const auto& name : kNotTheFixsCalls) n += h.desktop->axCalls[name];
    return n;
  };
  // The paste keystroke, seen on the desktop's schedule, sets the user off.
  std::optional<double> keyAt;
  int othersAtPaste = 0;
  auto watching = std::make_shared<bool>(true);
  auto look = std::make_shared<std::function<void()>>();
  *look = [&, watching, weakLook = std::weak_ptr<std::function<void()>>(look)] {
    auto self = weakLook.lock();
    if (!*watching || !self) return;
    for (const auto& d : h.desktop->deliveries)
      if (d.pid == pid && d.event.type == EventType::KeyDown && (d.event.flags & EventFlags::Command) &&
          d.event.keyCode == 9) {
        othersAtPaste = others();
        h.desktop->at(keyAfterPaste, [&] {
          keyAt = h.loop.now();
          h.desktop->setSelection(*field, {0, 0});
          h.desktop->userType(kSlowTyped);
        });
        return;
      }
    h.desktop->at(0.001, [self] { (*self)(); });
  };
  h.desktop->at(0, [look] { (*look)(); });
  // Counted at the end of the item that reported, or of the command when the fix reported within it.
  auto reported = [&] {
    if (round.othersDuringWait < 0 && !rig.events("applied").empty()) round.othersDuringWait = others() - othersAtPaste;
  };
  h.send(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_APPLY"}, {"issueId", id}, {"replacement", "caf\u00e9"}}.dump());
  reported();
  h.loop.observerItemWatch = [&](bool begins) {
    if (!begins) reported();
  };
  for (int i = 0; i < 60 && rig.events("applied").empty(); ++i) h.steps();
  h.loop.observerItemWatch = nullptr;
  *watching = false;
  if (const auto applied = rig.events("applied"); !applied.empty()) {
    round.code = applied[0].value("code", "");
    if (keyAt) round.reportAfterKey = rig.appliedAt[id] - *keyAt;
  }
  h.loop.runFor(NorvLiveCheck::pasteGuard + 0.5);
  round.text = field->text;
  for (const auto& item : rig.engine->marks.lastItems) round.marked.push_back(item.id);
  return round;
}

// Calls of 20, 30 and 40 ms; the first key early in the paste's wait, in its middle and late.
TEST(LiveCheckSlowAppTest, TheUsersFirstKeyStopsAFixWithinAQuarterSecondOnEitherRoad) {
  const std::u16string typedAtStart = std::u16string(kSlowTyped) + kSlowText;
  for (const std::int32_t pid : {kBrowser, kTextEdit}) {
    for (const double latency : {0.02, 0.03, 0.04}) {
      for (const double key : {0.1, 0.45, 0.8, 1.15, 1.5}) {
        SCOPED_TRACE((pid == kBrowser ? std::string("web road") : std::string("native road")) + ", calls of " +
                     std::to_string(latency) + " s, the key " + std::to_string(key) + " s after the paste keystroke");
        const SlowAppRound round = slowAppFix(pid, latency, key);
        EXPECT_EQ(round.code, "LIVE_CHECK_TEXT_MOVED");
        EXPECT_LE(round.reportAfterKey, 0.25);
        EXPECT_EQ(round.othersDuringWait, 0);
        // The paste given up carried nothing: none of it at the user's caret, the issue's text as it was.
        EXPECT_EQ(toUtf8(round.text), toUtf8(typedAtStart));
        // What waited for the fix ran once it reported: the mark stands where the user's keys moved it.
        EXPECT_EQ(round.marked, std::vector<std::string>{"spelling:18:cafe"});
      }
    }
  }
}

}  // namespace
}  // namespace norv::testing
