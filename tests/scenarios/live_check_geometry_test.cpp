// The live check measuring a web field through its static-text leaves on the demo desktop: the
// browser's comment field (pid 502, 600 points wide: 75 units a line) made web text.
#include <gtest/gtest.h>

#include "livecheck/text_geometry.h"
#include "platform/sim/sim_desktop.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {


class LiveCheckGeometryTest : public ::testing::Test, public LiveCheckScene {
 protected:
  void SetUp() override {
    rig.spell.misspelled = {{u"recieve", {u"receive"}}, {u"Smiht", {u"Smith"}}};
    start(kBrowser);
    h.desktop->bringToFront(kBrowser);
    h.desktop->makeWebText(field, {.locked = {u"@Jon Smiht"}});
  }
  // Rectangles of the marks last handed to the overlay, by issue id.
  std::map<std::string, std::vector<Rect>> marks() {
    std::map<std::string, std::vector<Rect>> out;
    for (const auto& item : engine().marks.lastItems) out[item.id] = item.rects;
    return out;
  }
};

TEST_F(LiveCheckGeometryTest, AMisspellingOverALineWrapIsMarkedInTwoFragments) {
  // 72 units, then "recieve": three units end the first line, four start the second.
  const std::u16string text = u"We are writing a long enough sentence so that the next word will wrap. I recieve it.";
  ASSERT_EQ(text.find(u"recieve"), 73u);
  h.desktop->setValue(*field, text);
  h.send(kOn);
  ASSERT_TRUE(engine().held.field);
  ASSERT_EQ(engine().fixed.geometry->mode, NorvTextGeometry::Mode::contentTree);
  EXPECT_EQ(marks(), (std::map<std::string, std::vector<Rect>>{
                         {"spelling:73:recieve", {{140 + 73 * 8, 200, 16, 16}, {140, 216, 40, 16}}}}));
}

TEST_F(LiveCheckGeometryTest, ReadOnlyTextGetsNoIssueAndTheRestIsMeasuredThroughLeaves) {
  h.desktop->setValue(*field, u"Thanks @Jon Smiht, I recieve it.");
  h.send(kOn);
  ASSERT_TRUE(engine().held.field);
  // "Smiht" lies in the read-only mention: no issue; "recieve" is measured through its leaf.
  EXPECT_EQ(marks(), (std::map<std::string, std::vector<Rect>>{{"spelling:21:recieve", {{140 + 21 * 8, 200, 56, 16}}}}));
  EXPECT_EQ(engine().fixed.geometry->diagnosticState(), "gmt.pc3");
  EXPECT_EQ(engine().lockedRanges(), (std::vector<NorvTextRange>{{7, 10}}));

  // Typing re-creates the leaves: the marks follow the new text through the new leaves.
  h.desktop->setSelection(*field, {32, 0});
  h.desktop->userInsert(kBrowser, u" Yes");
  h.loop.runFor(1);
  EXPECT_EQ(marks(), (std::map<std::string, std::vector<Rect>>{{"spelling:21:recieve", {{140 + 21 * 8, 200, 56, 16}}}}));
  EXPECT_EQ(engine().fixed.geometry->piecesValue, u"Thanks @Jon Smiht, I recieve it. Yes");
}

TEST_F(LiveCheckGeometryTest, HealingTheMarksMeasuresThePiecesAfresh) {
  h.desktop->setValue(*field, u"I recieve it.");
  h.send(kOn);
  ASSERT_EQ(marks().size(), 1u);
  const double built = engine().fixed.geometry->piecesBuiltAt;
  h.loop.runFor(2);
  engine().healMarks();
  EXPECT_GT(engine().fixed.geometry->piecesBuiltAt, built);
  EXPECT_EQ(engine().fixed.geometry->diagnosticState(), "gmt.pc1");

  // Leaving the field forgets mode and pieces (the editor's text has nothing to measure).
  h.desktop->bringToFront(501);
  h.loop.runFor(0.5);
  ASSERT_TRUE(engine().held.field);
  EXPECT_EQ(engine().fixed.geometry->diagnosticState(), "gmu.pc0");
}

}  // namespace
}  // namespace norv::testing
