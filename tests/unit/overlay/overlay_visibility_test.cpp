#include <gtest/gtest.h>

#include "overlay_fixture.h"

namespace norv::testing {
namespace {

class Visibility : public OverlayFixture {};

// Editor window (200, 120, 800, 500); the other app's window is moved over it by `cover`.
TEST_F(Visibility, BandsUnderAnotherApplicationAreHidden) {
  auto whole = item("spelling:0:a", {{300, 200, 40, 16}});
  auto split = item("spelling:9:b", {{600, 300, 40, 16}, {220, 316, 40, 16}});
  cover({550, 250, 200, 200});  // over split's first fragment only
  showItems({whole, split});
  EXPECT_EQ(hiddenFlags(), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(overlay->hiddenItemIDs().empty());
  EXPECT_EQ(overlay->coveredMarks(), 1);
  EXPECT_TRUE(overlay->marksOnScreen());

  cover({200, 190, 900, 200});  // every band
  overlay->pollPointer();
  EXPECT_EQ(hiddenFlags(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(overlay->hiddenItemIDs(), (std::set<std::string>{whole.id, split.id}));
  EXPECT_FALSE(overlay->marksOnScreen());
}

TEST_F(Visibility, OwnSecondWindowKeepsBandsAndBecomesTheTarget) {
  auto& editor = *desktop->app(501);
  auto sheet = desktop->addWindow(editor, "Sheet", {280, 180, 200, 100}, false);
  ui().raiseWindow(sheet->windowNumber);
  auto a = item("spelling:0:a", {{300, 200, 40, 16}});
  auto b = item("spelling:9:b", {{600, 400, 40, 16}});
  showItems({a, b});
  EXPECT_EQ(hiddenFlags(), (std::vector<bool>{false, false}));
  ASSERT_TRUE(overlay->targetWindow());
  // The last band over another window of the observed app replaces the record.
  EXPECT_EQ(overlay->targetWindow()->number, editorWindow->windowNumber);
  showItems({a});
  EXPECT_EQ(overlay->targetWindow()->number, sheet->windowNumber);
  EXPECT_EQ(overlay->targetWindow()->bounds, (Rect{280, 180, 200, 100}));
}

TEST_F(Visibility, BandOverNoWindowIsHidden) {
  showItems({item("spelling:0:a", {{20, 20, 40, 16}})});
  EXPECT_EQ(hiddenFlags(), std::vector<bool>{true});
  EXPECT_EQ(overlay->coverDescription(), "none");
}

TEST_F(Visibility, OpenCardClosesWhenItsItemIsWhollyCovered) {
  auto a = item("spelling:0:a", {{300, 200, 40, 16}});
  auto b = item("spelling:9:b", {{600, 300, 40, 16}, {220, 316, 40, 16}});
  int closed = 0;
  overlay->onCardClosed = [&] { ++closed; };
  showItems({a, b});
  overlay->openCard(b);
  cover({550, 250, 200, 200});  // b partly covered: the card stays
  loop.runFor(0.05);
  EXPECT_EQ(overlay->openID(), b.id);
  cover({200, 250, 900, 200});  // b wholly covered
  loop.runFor(0.05);
  EXPECT_FALSE(overlay->openID());
  EXPECT_EQ(closed, 1);
}

TEST_F(Visibility, HiddenPanelRefreshChangesNothing) {
  auto a = item("spelling:0:a", {{300, 200, 40, 16}});
  showItems({a});
  overlay->openCard(a);
  marksPanel().orderOut();
  cover({200, 150, 900, 200});
  overlay->pollPointer();
  EXPECT_EQ(hiddenFlags(), std::vector<bool>{false});
  EXPECT_EQ(overlay->openID(), a.id);
  EXPECT_FALSE(overlay->windowOnScreen());
  EXPECT_FALSE(overlay->marksOnScreen());
}

TEST_F(Visibility, OwnerCachePurge) {
  // 257 cached owners: a miss empties the cache and leaves the new entry.
  for (int i = 0; i < 257; ++i) overlay->cacheOwnerForTesting(500000 + i, 7);
  showItems({item("spelling:0:a", {{300, 200, 40, 16}})});
  EXPECT_EQ(overlay->windowOwnerCount(), 1u);
  // 256 cached owners: the new entry makes 257.
  auto fresh = NorvLiveOverlay::create(loop, ui());
  for (int i = 0; i < 256; ++i) fresh->cacheOwnerForTesting(500000 + i, 7);
  fresh->show({item("spelling:0:a", {{300, 200, 40, 16}})}, {0, 0, 1440, 900}, 501);
  EXPECT_EQ(fresh->windowOwnerCount(), 257u);
}

TEST_F(Visibility, WindowWithoutOwnerIsAskedAgainEveryPass) {
  ui().infoOverrides[editorWindow->windowNumber][WindowInfoKey::OwnerPID] = std::nullopt;
  showItems({item("spelling:0:a", {{300, 200, 40, 16}})});
  EXPECT_EQ(hiddenFlags(), std::vector<bool>{true});
  int before = ui().describeCalls;
  overlay->pollPointer();
  overlay->pollPointer();
  EXPECT_EQ(ui().describeCalls, before + 2);
  EXPECT_EQ(overlay->windowOwnerCount(), 0u);
  // A cached owner costs no description.
  ui().infoOverrides.clear();
  overlay->pollPointer();
  before = ui().describeCalls;
  overlay->pollPointer();
  EXPECT_EQ(ui().describeCalls, before);
}

TEST_F(Visibility, MistypedOrMissingDescriptions) {
  struct Case {
    const char* what;
    std::function<void(SimUI&, std::int64_t)> tweak;
  };
  const Case cases[] = {
      {"no list", [](SimUI& u, std::int64_t n) { u.describesAsNothing.insert(n); }},
      {"empty list", [](SimUI& u, std::int64_t n) { u.describesAsEmpty.insert(n); }},
      {"pid as text", [](SimUI& u, std::int64_t n) { u.infoOverrides[n][WindowInfoKey::OwnerPID] = std::string("501"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = NorvLiveOverlay::create(loop, ui());
    c.tweak(ui(), editorWindow->windowNumber);
    o->show({item("spelling:0:a", {{300, 200, 40, 16}})}, {0, 0, 1440, 900}, 501);
    EXPECT_TRUE(o->lines()[0].layer->hidden);
    EXPECT_FALSE(o->targetWindow());
    o->discardWindow();
    ui().describesAsNothing.clear();
    ui().describesAsEmpty.clear();
    ui().infoOverrides.clear();
  }
}

TEST_F(Visibility, TargetWindowMoved) {
  showItems({item("spelling:0:a", {{300, 200, 40, 16}})});
  ASSERT_TRUE(overlay->targetWindow());
  EXPECT_FALSE(overlay->targetWindowMoved());
  ui().moveWindow(editorWindow->windowNumber, {201, 120, 800, 500});
  EXPECT_TRUE(overlay->targetWindowMoved());
  overlay->pollPointer();  // the record keeps its bounds while the number is the same
  EXPECT_TRUE(overlay->targetWindowMoved());
  ui().infoOverrides[editorWindow->windowNumber][WindowInfoKey::Bounds] = std::string("nope");
  EXPECT_FALSE(overlay->targetWindowMoved());
  ui().infoOverrides.clear();
  overlay->clear();
  EXPECT_FALSE(overlay->targetWindowMoved());
  EXPECT_FALSE(overlay->marksOnScreen());
  EXPECT_EQ(overlay->coveredMarks(), 0);
}

TEST_F(Visibility, WindowOnScreen) {
  EXPECT_FALSE(overlay->windowOnScreen());
  showItems({});
  EXPECT_TRUE(overlay->windowOnScreen());
  ui().infoOverrides[marksPanel().windowNumber()][WindowInfoKey::IsOnscreen] = std::int64_t{1};
  EXPECT_FALSE(overlay->windowOnScreen());
}

// ---- Diagnostics ----

TEST_F(Visibility, DiagnosticState) {
  EXPECT_EQ(overlay->diagnosticState(), "pn0");
  EXPECT_EQ(overlay->coverDescription(), std::nullopt);
  desktop->screens.push_back({{1440, 0, 1000, 900}, "", std::nullopt});
  auto a = item("spelling:0:a", {{300, 200, 40, 16}, {340, 200, 40, 16}, {380, 200, 40, 16}});
  auto b = item("spelling:9:b", {{600, 300, 40, 16}});
  cover({550, 250, 200, 200});
  showItems({a, b});
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string want;
  };
  const Case cases[] = {
      {"four bands, one covered, two screens", [] {}, "pv1.ps1.sp1.oc1.ln4.cv1.op0.sc2"},
      {"off the active space, occluded", [&] { marksPanel().onActiveSpace = false; marksPanel().occluded = true; },
       "pv1.ps1.sp0.oc0.ln4.cv1.op0.sc2"},
      {"panel smaller than the bands' screen", [&] { marksPanel().setFrame({0, 0, 350, 900}, false); },
       "pv1.ps1.sp0.oc0.ln4.cv1.op2.sc2"},
      {"ordered out", [&] { marksPanel().orderOut(); }, "pv0.ps0.sp0.oc0.ln4.cv1.op2.sc2"},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(overlay->diagnosticState(), c.want) << c.what;
  }
  overlay->clear();
  EXPECT_EQ(overlay->diagnosticState(), "pv0.ps0.sp0.oc0.ln0.cv0.op0.sc2");
  EXPECT_EQ(overlay->coverDescription(), std::nullopt);
}

TEST_F(Visibility, CoverDescription) {
  auto a = item("spelling:0:a", {{300, 200, 40, 16}});
  cover({250, 150, 800, 600});
  showItems({a});
  const std::int64_t n = otherWindow->windowNumber;
  struct Case {
    const char* what;
    std::map<std::string, std::optional<WindowInfoValue>> tweak;
    std::string want;
  };
  const std::string allowed64 = std::string(70, 'x');
  const Case cases[] = {
      {"the example", {}, "My_App__Beta_.L0.A100.800x600"},
      {"nothing but bounds",
       {{WindowInfoKey::OwnerName, std::nullopt}, {WindowInfoKey::Layer, std::nullopt}, {WindowInfoKey::Alpha, std::nullopt}},
       "unknown.L0.A100.800x600"},
      {"mistyped", {{WindowInfoKey::OwnerName, std::int64_t{5}}, {WindowInfoKey::Layer, 2.5}, {WindowInfoKey::Alpha, std::int64_t{0}}},
       "unknown.L0.A100.800x600"},
      {"negative layer, alpha 0.999", {{WindowInfoKey::Layer, std::int64_t{-20}}, {WindowInfoKey::Alpha, 0.999}},
       "My_App__Beta_.L-20.A99.800x600"},
      {"alpha 0.5, fractional bounds",
       {{WindowInfoKey::Alpha, 0.5},
        {WindowInfoKey::Bounds, std::map<std::string, double>{{"X", 0}, {"Y", 0}, {"Width", 800.7}, {"Height", 600.2}}}},
       "My_App__Beta_.L0.A50.800x600"},
      {"no bounds", {{WindowInfoKey::Bounds, std::nullopt}}, "My_App__Beta_.L0.A100.0x0"},
      {"long name", {{WindowInfoKey::OwnerName, allowed64}}, std::string(60, 'x') + ".L0.A100.800x600"},
      {"only foreign characters", {{WindowInfoKey::OwnerName, std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")}},
       "___.L0.A100.800x600"},
  };
  for (const auto& c : cases) {
    ui().infoOverrides[n] = c.tweak;
    EXPECT_EQ(overlay->coverDescription(), c.want) << c.what;
  }
  ui().infoOverrides.clear();
  ui().describesAsEmpty.insert(n);
  EXPECT_EQ(overlay->coverDescription(), "none");
}

}  // namespace
}  // namespace norv::testing
