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
    rig.spell.misspelled = {{u"recieve", {u"receive"}}, {u"Smiht", {u"Smith"}}, {u"Lopz", {u"Lopez"}}};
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

// The page makes a name read-only in place and another one editable (the same leaves, the same text):
// after the next edit elsewhere, which keeps both leaves, the marks follow their editability.
TEST_F(LiveCheckGeometryTest, ALeafThatTurnsReadOnlyInPlaceLosesItsMarkAtTheNextEdit) {
  h.desktop->makeWebText(field, {.locked = {u"Ana Lopz"}, .leafPerNode = true, .spans = {u"Jon Smiht"}});
  h.desktop->setValue(*field, u"Thanks Jon Smiht and Ana Lopz, I recieve it.");
  h.send(kOn);
  ASSERT_TRUE(engine().held.field);
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& [id, rects] : marks()) out.push_back(id);
    return out;
  };
  ASSERT_EQ(ids(), (std::vector<std::string>{"spelling:11:Smiht", "spelling:33:recieve"}));

  ASSERT_EQ(h.desktop->setWebTextLocked(*field, u"Jon Smiht", true), 1);
  ASSERT_EQ(h.desktop->setWebTextLocked(*field, u"Ana Lopz", false), 1);
  h.desktop->setSelection(*field, {44, 0});
  h.desktop->userInsert(kBrowser, u" Yes");
  h.loop.runFor(1);
  ASSERT_TRUE(engine().fixed.geometry->piecesUpdated) << "both leaves kept, not walked afresh";
  EXPECT_EQ(ids(), (std::vector<std::string>{"spelling:25:Lopz", "spelling:33:recieve"}));
  EXPECT_EQ(engine().lockedRanges(), (std::vector<NorvTextRange>{{7, 9}}));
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
