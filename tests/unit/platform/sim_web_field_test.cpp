// A web page's ways with pasted text on the simulated desktop: a staged value, no-break spaces, a
// normalization form, text arriving away from the selection, and another application coming to the
// front a while after the control line.
#include "platform/sim/sim_desktop.h"

#include "unit/platform/sim_fixture.h"

namespace norv::testing {
namespace {

constexpr const char* kPage = R"({
  "front": 7, "pasteboard": {"items": [{"public.utf8-plain-text": "a b"}]},
  "apps": [
    {"pid": 7, "bundleId": "com.example.Browser", "name": "Browser",
     "reactions": {"paste": {"intermediate": 0.2, "nbsp": true}, "select": {"nbsp": true}},
     "windows": [{"title": "Page", "elements": [{"role": "AXWebArea", "children": [
       {"role": "AXTextArea", "ref": "field", "focused": true, "value": "one two three",
        "selection": {"location": 4, "length": 3}}]}]}]},
    {"pid": 8, "bundleId": "com.example.Editor", "name": "Editor",
     "windows": [{"title": "Notes", "elements": [{"role": "AXTextArea", "focused": true, "value": ""}]}]}
  ]})";

class SimWebField : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    desktop = SimDesktop::fromJson(loop, *parseJsonDocument(kPage), error);
    ASSERT_NE(desktop, nullptr) << error;
    p = desktop->platform();
    field = p.accessibility->application(7);
    AXValue focused;
    ASSERT_EQ(p.accessibility->copyAttribute(field, "AXFocusedUIElement", focused), AXErr::Success);
    field = focused.element();
  }
  std::u16string read(const char* name) {
    AXValue v;
    EXPECT_EQ(p.accessibility->copyAttribute(field, name, v), AXErr::Success);
    return v.text().value_or(u"<none>");
  }

  VirtualClock clock;
  EventLoop loop{clock, true};
  std::shared_ptr<SimDesktop> desktop;
  Platform p;
  AXElement field;
};

TEST_F(SimWebField, APasteShowsTheSelectionRemovedFirstThenTheTextWithNoBreakSpaces) {
  EXPECT_EQ(read("AXSelectedText"), u"two");
  p.events->postKeyEvent(9, true, EventFlags::Command);
  loop.sleep(0.19);
  EXPECT_EQ(read("AXValue"), u"one  three");
  EXPECT_EQ(desktop->findRef(7, "field")->text, u"one a\u00A0b three") << "the page's own text is whole at once";
  loop.sleep(0.02);
  EXPECT_EQ(read("AXValue"), u"one a\u00A0b three");
  // The selected text reads with no-break spaces where the page has plain ones.
  desktop->userSelect(7, {0, 5});
  EXPECT_EQ(desktop->findRef(7, "field")->text.substr(0, 5), u"one a");
  EXPECT_EQ(read("AXSelectedText"), u"one\u00A0a");
}

TEST_F(SimWebField, TypedTextIsStoredInThePagesFormAndTextArrivingElsewhereKeepsTheSelection) {
  desktop->app(7)->reactions["type"].normalize = NormalForm::D;
  desktop->userType(u"\u00e9");
  loop.sleep(0.01);
  SimElement& text = *desktop->findRef(7, "field");
  EXPECT_EQ(text.text, u"one e\u0301 three");
  EXPECT_EQ(text.selection, (AXRange{6, 0}));
  desktop->insertAt(text, 0, u"0 ");
  desktop->insertAt(text, 100, u" 4");
  EXPECT_EQ(text.text, u"0 one e\u0301 three 4");
  EXPECT_EQ(text.selection, (AXRange{8, 0}));
  std::string error;
  const auto bad = parseJsonDocument(R"({"apps": [{"pid": 1, "reactions": {"paste": {"normalize": "nfkc"}}}]})");
  EXPECT_EQ(SimDesktop::fromJson(loop, *bad, error), nullptr);
  EXPECT_NE(error.find("apps[0].reactions.paste.normalize"), std::string::npos) << error;
}

TEST_F(SimWebField, FrontWithAfterAnswersAtOnceAndSwitchesLater) {
  EXPECT_EQ(desktop->control(Json{{"op", "front"}, {"pid", 8}, {"after", 0.3}}), (Json{{"ok", true}}));
  EXPECT_EQ(desktop->frontPID(), 7);
  loop.sleep(0.29);
  EXPECT_EQ(desktop->frontPID(), 7);
  loop.sleep(0.02);
  EXPECT_EQ(desktop->frontPID(), 8);
  EXPECT_EQ(desktop->control(Json{{"op", "front"}, {"pid", 7}, {"after", -1}})["ok"], false);
}

}  // namespace
}  // namespace norv::testing
