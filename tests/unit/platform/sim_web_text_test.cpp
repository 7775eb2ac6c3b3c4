// The simulated desktop's text layout and web text: leaves, text markers, re-creation on edit.
#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"

namespace norv::testing {
namespace {

class SimWebTextTest : public ::testing::Test {
 protected:
  // A browser whose composer (width 80: ten units a line) holds web text.
  void load(const std::string& element) {
    std::string error;
    desktop = SimDesktop::fromText(loop, R"({"front": 601, "apps": [{"pid": 601, "bundleId": "com.example.Browser",
      "windows": [{"frame": {"x": 0, "y": 0, "width": 800, "height": 600}, "elements": [{"role": "AXWebArea",
      "children": [)" + element + "]}]}]}]}", "test", error);
    ASSERT_TRUE(desktop) << error;
    ax = desktop->platform().accessibility;
    field = desktop->findRef(601, "f");
    ASSERT_TRUE(field);
  }
  AXValue param(const AXElement& e, const std::string& name, const AXValue& parameter, AXError expect = AXErr::Success) {
    AXValue out;
    EXPECT_EQ(ax->copyParameterizedAttribute(e, name, parameter, out), expect) << name;
    return out;
  }
  AXValue attr(const AXElement& e, const std::string& name) {
    AXValue out;
    EXPECT_EQ(ax->copyAttribute(e, name, out), AXErr::Success) << name;
    return out;
  }
  AXElement fieldHandle() {
    AXValue v;
    EXPECT_EQ(ax->copyAttribute(ax->application(601), "AXFocusedUIElement", v), AXErr::Success);
    return v.element();
  }
  // The leaves in tree order: (element, text, settable).
  struct Leaf {
    AXElement element;
    std::u16string text;
    bool settable;
  };
  std::vector<Leaf> leaves() {
    std::vector<Leaf> out;
    const AXValue groups = attr(fieldHandle(), "AXChildren");
    for (auto& group : *groups.get<AXValueList>()) {
      EXPECT_EQ(attr(group.element(), "AXRole").text(), u"AXGroup");
      const AXValue children = attr(group.element(), "AXChildren");
      for (auto& leaf : *children.get<AXValueList>()) {
        bool settable = false;
        ax->isAttributeSettable(leaf.element(), "AXValue", settable);
        out.push_back({leaf.element(), *attr(leaf.element(), "AXValue").text(), settable});
      }
    }
    return out;
  }
  // Each leaf's text and whether it is settable, in order.
  std::vector<std::pair<std::u16string, bool>> leafTexts() {
    std::vector<std::pair<std::u16string, bool>> out;
    for (auto& l : leaves()) out.emplace_back(l.text, l.settable);
    return out;
  }
  // A re-created leaf's old element is dead.
  bool alive(const AXElement& e) {
    AXValue role;
    return ax->copyAttribute(e, "AXRole", role) != AXErr::InvalidUIElement;
  }

  VirtualClock clock;
  EventLoop loop{clock, true};
  std::shared_ptr<SimDesktop> desktop;
  Accessibility* ax = nullptr;
  std::shared_ptr<SimElement> field;
};

TEST_F(SimWebTextTest, LayoutWrapsAtTheWidthAndLineFeedsAndScrolls) {
  load(R"({"role": "AXTextArea", "ref": "f", "focused": true, "value": "abcdefghijklm\nxy",
           "frame": {"x": 100, "y": 200, "width": 80, "height": 64}})");
  auto f = fieldHandle();
  struct Case {
    AXRange range;
    Rect bounds;
  };
  for (Case c : {Case{{0, 3}, {100, 200, 24, 16}},
                 Case{{10, 2}, {100, 216, 16, 16}},    // wrapped after ten units
                 Case{{8, 4}, {100, 200, 80, 32}},     // across the wrap: the union of both lines
                 Case{{14, 2}, {100, 232, 16, 16}},    // after the line feed
                 Case{{10, 0}, {100, 216, 0, 16}},     // a caret at a wrap sits on the next line
                 Case{{13, 0}, {124, 216, 0, 16}}}) {  // a caret before the line feed
    EXPECT_EQ(*param(f, "AXBoundsForRange", c.range).get<Rect>(), c.bounds) << c.range.location;
  }
  field->scrollY = 16;
  EXPECT_EQ(*param(f, "AXBoundsForRange", AXRange{10, 2}).get<Rect>(), (Rect{100, 200, 16, 16}));
}

TEST_F(SimWebTextTest, BoundsForRangeAnswersAsDescribed) {
  for (auto [answer, error, rect] : {std::tuple{"layout", AXErr::Success, Rect{0, 0, 16, 16}},
                                     std::tuple{"zero", AXErr::Success, Rect{}},
                                     std::tuple{"fail", AXErr::Failure, Rect{}},
                                     std::tuple{"missing", AXErr::ParameterizedAttributeUnsupported, Rect{}}}) {
    load(std::string(R"({"role": "AXTextArea", "ref": "f", "focused": true, "value": "abc", "boundsForRange": ")") +
         answer + R"("})");
    auto v = param(fieldHandle(), "AXBoundsForRange", AXRange{0, 2}, error);
    if (error == AXErr::Success) {
      EXPECT_EQ(*v.get<Rect>(), rect) << answer;
    }
    std::vector<std::string> names;
    ASSERT_EQ(ax->copyParameterizedAttributeNames(fieldHandle(), names), AXErr::Success);
    EXPECT_EQ(std::count(names.begin(), names.end(), "AXBoundsForRange"), answer == std::string("missing") ? 0 : 1);
  }
}

TEST_F(SimWebTextTest, LeavesFollowLinesAndReadOnlyStretchesAndTheTouchedOnesDieOnEdit) {
  load(R"({"role": "AXTextArea", "ref": "f", "focused": true, "value": "Hi @Ann, see you\nBye",
           "frame": {"x": 0, "y": 0, "width": 80, "height": 64}, "webText": {"locked": ["@Ann"]}})");
  auto before = leaves();
  ASSERT_EQ(before.size(), 5u);
  EXPECT_EQ(leafTexts(), (std::vector<std::pair<std::u16string, bool>>{
                     {u"Hi ", true}, {u"@Ann", false}, {u", s", true}, {u"ee you", true}, {u"Bye", true}}));
  // The field itself does not answer: it is measured through its leaves.
  param(fieldHandle(), "AXBoundsForRange", AXRange{0, 2}, AXErr::Failure);
  EXPECT_EQ(*param(before[3].element, "AXBoundsForRange", AXRange{2, 3}).get<Rect>(), (Rect{16, 16, 24, 16}));

  // Leaves the edit does not touch stay, moved with it; the others are made anew.
  desktop->setValue(*field, u"Hi @Ann, see you\nBye!");
  auto after = leaves();
  EXPECT_EQ(after.back().text, u"Bye!");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(sameElement(after[i].element, before[i].element)) << i;
  EXPECT_FALSE(alive(before[4].element));
  // An edit at the start re-wraps the first paragraph, whose read-only leaf stays as it is; so does
  // the second paragraph, its leaf further on (one line up now).
  desktop->setValue(*field, u"Hi! @Ann, see you\nBye!");
  auto moved = leaves();
  EXPECT_TRUE(sameElement(moved.back().element, after.back().element));
  EXPECT_EQ(*param(moved.back().element, "AXBoundsForRange", AXRange{0, 4}).get<Rect>(), (Rect{0, 32, 32, 16}));
  ASSERT_EQ(moved.size(), 5u);
  EXPECT_EQ(moved[1].text, u"@Ann");
  EXPECT_TRUE(sameElement(moved[1].element, after[1].element));
  for (std::size_t i : {0, 2, 3}) EXPECT_FALSE(alive(after[i].element)) << i;
  // Re-creating every leaf stays an option.
  field->web->recreateAll = true;
  desktop->setValue(*field, u"Hi! @Ann, see you\nBye?");
  for (auto& leaf : moved) EXPECT_FALSE(alive(leaf.element));
}

TEST_F(SimWebTextTest, LeavesPerTextNodeSpanLinesAndOnlyTheEditedNodeIsMadeAnew) {
  load(R"({"role": "AXTextArea", "ref": "f", "focused": true, "value": "Hi @Ann, see you soon\nBye",
           "frame": {"x": 0, "y": 0, "width": 80, "height": 64},
           "webText": {"locked": ["@Ann"], "spans": ["see"], "leaves": "nodes", "recreateAll": false}})");
  auto before = leaves();
  EXPECT_EQ(leafTexts(), (std::vector<std::pair<std::u16string, bool>>{
                     {u"Hi ", true}, {u"@Ann", false}, {u", ", true}, {u"see", true}, {u" you soon", true},
                     {u"Bye", true}}));
  // " you soon" starts at 12, two units into the second line, and wraps: one rectangle over both lines.
  EXPECT_EQ(*param(before[4].element, "AXBoundsForRange", AXRange{1, 3}).get<Rect>(), (Rect{24, 16, 24, 16}));
  EXPECT_EQ(*param(before[4].element, "AXBoundsForRange", AXRange{5, 4}).get<Rect>(), (Rect{0, 16, 80, 32}));

  // An edit at the start re-wraps the paragraph, but only the node it lies in is made anew.
  desktop->setValue(*field, u"Hi! @Ann, see you soon\nBye");
  auto after = leaves();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0].text, u"Hi! ");
  EXPECT_FALSE(alive(before[0].element));
  for (std::size_t i = 1; i < after.size(); ++i) EXPECT_TRUE(sameElement(after[i].element, before[i].element)) << i;
  EXPECT_EQ(*param(after[4].element, "AXBoundsForRange", AXRange{1, 3}).get<Rect>(), (Rect{32, 16, 24, 16}));
  // Typing a span's text makes it a node of its own.
  desktop->setValue(*field, u"Hi! @Ann, see you soon\nBye, see");
  const auto got = leafTexts();
  EXPECT_EQ(got.back(), (std::pair<std::u16string, bool>{u"see", true}));
  EXPECT_EQ(got[got.size() - 2].first, u"Bye, ");
}

TEST_F(SimWebTextTest, TextMarkersStepOneUnitAndMeasureAndSelect) {
  load(R"({"role": "AXTextArea", "ref": "f", "focused": true, "value": "Hello world again",
           "frame": {"x": 0, "y": 0, "width": 80, "height": 64}, "webText": {"leafBounds": false}})");
  auto f = fieldHandle();
  auto second = leaves()[1];  // ten units a line: "Hello worl", "d again"
  EXPECT_EQ(second.text, u"d again");
  param(second.element, "AXBoundsForRange", AXRange{0, 1}, AXErr::ParameterizedAttributeUnsupported);
  auto range = *param(second.element, "AXTextMarkerRangeForUIElement", second.element).get<AXTextMarkerRange>();
  AXTextMarker m = range.start;
  for (int i = 0; i < 2; ++i) m = *param(second.element, "AXNextTextMarkerForTextMarker", m).get<AXTextMarker>();
  AXTextMarker end = m;
  for (int i = 0; i < 5; ++i) end = *param(second.element, "AXNextTextMarkerForTextMarker", end).get<AXTextMarker>();
  EXPECT_EQ(end, range.end);
  param(second.element, "AXNextTextMarkerForTextMarker", end, AXErr::NoValue);  // the end of the text
  EXPECT_EQ(*param(second.element, "AXBoundsForTextMarkerRange", AXTextMarkerRange{m, end}).get<Rect>(),
            (Rect{16, 16, 40, 16}));

  EXPECT_EQ(ax->setAttribute(f, "AXSelectedTextMarkerRange", AXTextMarkerRange{m, end}), AXErr::Success);
  EXPECT_EQ(field->selection, (AXRange{12, 5}));
  EXPECT_EQ(*attr(f, "AXSelectedTextMarkerRange").get<AXTextMarkerRange>(), (AXTextMarkerRange{m, end}));

  // An edit makes every marker of the old text stale.
  desktop->setValue(*field, u"Hello world again!");
  param(f, "AXNextTextMarkerForTextMarker", m, AXErr::NoValue);
  EXPECT_EQ(ax->setAttribute(f, "AXSelectedTextMarkerRange", AXTextMarkerRange{m, end}), AXErr::IllegalArgument);
  param(f, "AXNextTextMarkerForTextMarker", AXTextMarker{"m:1:x:2"}, AXErr::NoValue);
}

TEST_F(SimWebTextTest, DescriptionRefusesWrongWebText) {
  std::string error;
  for (const char* element : {R"({"role": "AXGroup", "webText": {}})",
                              R"({"role": "AXTextArea", "webText": {"locked": [""]}})",
                              R"({"role": "AXTextArea", "webText": {"spans": [""]}})",
                              R"({"role": "AXTextArea", "webText": {"leaves": "words"}})",
                              R"({"role": "AXTextArea", "webText": {}, "children": []})",
                              R"({"role": "AXTextArea", "boundsForRange": "sometimes"})"}) {
    auto d = SimDesktop::fromText(loop, std::string(R"({"apps": [{"pid": 601, "windows": [{"elements": [)") + element +
                                            "]}]}]}",
                                  "test", error);
    EXPECT_FALSE(d) << element;
  }
}

}  // namespace
}  // namespace norv::testing
