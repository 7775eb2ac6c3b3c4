// In-place edits against simulated text elements that misbehave in chosen ways.
#include "transfer/in_place_edit.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/text.h"
#include "platform/sim/sim_desktop.h"

namespace norv {
namespace {

class InPlaceEditTest : public ::testing::Test {
 public:
  InPlaceEditTest() : loop(clock, true), desktop(SimDesktop::create(loop)), p(desktop->platform()) {
    SimApp& app = desktop->addApp(700, "com.example.Writer", "Writer");
    auto window = desktop->addWindow(app, "Draft", {0, 0, 400, 300});
    field = desktop->addTextArea(app, window, u"Hello wrold, how are you?", {10, 10, 300, 200});
    desktop->setFocus(app, field);
    desktop->bringToFront(700);
    target = *NorvInPlaceEdit::captureTarget(*p.accessibility, 700);
  }
  SimApp& app() { return *desktop->app(700); }
  NorvInPlaceOutcome fixWorld(double settle = NorvInPlaceEdit::defaultSettle) {
    // "wrold" (6..11) becomes "world".
    return NorvInPlaceEdit::apply(*p.accessibility, loop, target, u"Hello wrold", u"Hello world",
                                  {{6, 11, u"world"}}, settle);
  }

  VirtualClock clock;
  EventLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  Platform p;
  std::shared_ptr<SimElement> field;
  NorvSelectionTarget target;
};

TEST_F(InPlaceEditTest, AppliesVerifiesAndPlacesCaret) {
  auto outcome = fixWorld();
  EXPECT_EQ(outcome.code, "IN_PLACE_OK");
  EXPECT_TRUE(outcome.ok && outcome.changed);
  EXPECT_EQ(outcome.applied, 1);
  EXPECT_EQ(field->text, u"Hello world, how are you?");
  EXPECT_EQ(field->selection, (AXRange{11, 0}));
}

TEST_F(InPlaceEditTest, EmptyEditListStillPlacesCaret) {
  auto outcome = NorvInPlaceEdit::apply(*p.accessibility, loop, target, u"how", u"how", {}, 0.1);
  EXPECT_EQ(outcome.code, "IN_PLACE_OK");
  EXPECT_TRUE(outcome.ok);
  EXPECT_FALSE(outcome.changed);
  EXPECT_EQ(field->selection, (AXRange{16, 0}));
}

TEST_F(InPlaceEditTest, EditsAppliedFromTheEndKeepOffsetsValid) {
  auto outcome = NorvInPlaceEdit::apply(*p.accessibility, loop, target, u"Hello wrold, how", u"Hi world, who",
                                        {{0, 5, u"Hi"}, {6, 11, u"world"}, {13, 16, u"who"}}, 0.1);
  EXPECT_EQ(outcome.code, "IN_PLACE_OK");
  EXPECT_EQ(outcome.applied, 3);
  EXPECT_EQ(field->text, u"Hi world, who are you?");
}

// Refusals before the element is touched: the text stays, changed is false, nothing applied.
TEST_F(InPlaceEditTest, RefusalsBeforeEditing) {
  struct Case {
    const char* name;
    std::function<void(InPlaceEditTest&)> setup;
    std::u16string original, expected;
    std::vector<NorvTextEdit> edits;
    const char* code;
  };
  std::vector<Case> cases{
      {"overlap", nullptr, u"Hello wrold", u"Hello wXYld", {{7, 9, u"X"}, {8, 10, u"Y"}}, "IN_PLACE_INVALID_EDITS"},
      {"one unit off", nullptr, u"Hello wrold", u"Hello world!", {{6, 11, u"world"}}, "IN_PLACE_INVALID_EDITS"},
      {"past the end", nullptr, u"Hello", u"Hello!", {{5, 6, u"!"}}, "IN_PLACE_INVALID_EDITS"},
      {"web attribute", [](InPlaceEditTest& t) { t.field->attributes["AXDOMIdentifier"] = std::u16string(u"c"); },
       u"Hello wrold", u"Hello world", {{6, 11, u"world"}}, "IN_PLACE_WEB_CONTENT"},
      {"web area ancestor", [](InPlaceEditTest& t) { t.field->parent.lock()->role = "AXWebArea"; }, u"Hello wrold",
       u"Hello world", {{6, 11, u"world"}}, "IN_PLACE_WEB_CONTENT"},
      {"unreadable", [](InPlaceEditTest& t) { t.field->readErrors["AXValue"] = AXErr::CannotComplete; },
       u"Hello wrold", u"Hello world", {{6, 11, u"world"}}, "IN_PLACE_UNREADABLE"},
      {"text not settable", [](InPlaceEditTest& t) { t.field->settable.erase("AXSelectedText"); }, u"Hello wrold",
       u"Hello world", {{6, 11, u"world"}}, "IN_PLACE_UNSUPPORTED"},
      {"absent", nullptr, u"Goodbye", u"Goodbye!", {{7, 7, u"!"}}, "IN_PLACE_SELECTION_MOVED"},
      {"empty original", nullptr, u"", u"x", {{0, 0, u"x"}}, "IN_PLACE_SELECTION_MOVED"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    InPlaceEditTest& t = *this;
    auto savedRole = field->parent.lock()->role;
    if (c.setup) c.setup(t);
    auto outcome = NorvInPlaceEdit::apply(*p.accessibility, loop, target, c.original, c.expected, c.edits, 0.1);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_FALSE(outcome.ok || outcome.changed);
    EXPECT_EQ(outcome.applied, 0);
    EXPECT_EQ(field->text, u"Hello wrold, how are you?");
    field->attributes.erase("AXDOMIdentifier");
    field->parent.lock()->role = savedRole;
    field->readErrors.clear();
    field->settable.insert("AXSelectedText");
  }
}

TEST_F(InPlaceEditTest, AmbiguousOriginalOutsideRangeIsRefusedInsideRangeIsTaken) {
  desktop->setValue(*field, u"aaa");
  target.range = {2, 1};  // too short to hold "aa"
  auto outcome = NorvInPlaceEdit::apply(*p.accessibility, loop, target, u"aa", u"ab", {{1, 2, u"b"}}, 0.1);
  EXPECT_EQ(outcome.code, "IN_PLACE_SELECTION_MOVED");
  target.range = {1, 2};
  outcome = NorvInPlaceEdit::apply(*p.accessibility, loop, target, u"aa", u"ab", {{1, 2, u"b"}}, 0.1);
  EXPECT_EQ(outcome.code, "IN_PLACE_OK");
  EXPECT_EQ(field->text, u"aab");
}

TEST_F(InPlaceEditTest, ReplacementRefusedIsRejected) {
  field->writeErrors["AXSelectedText"] = AXErr::Failure;
  auto outcome = fixWorld();
  EXPECT_EQ(outcome.code, "IN_PLACE_REJECTED");
  EXPECT_EQ(outcome.applied, 0);
  EXPECT_FALSE(outcome.changed);
}

TEST_F(InPlaceEditTest, SelectionThatNeverTakesEffectIsRejectedAfterSettle) {
  app().reactions["select"].ignore = true;
  double before = loop.now();
  auto outcome = fixWorld(0.1);
  EXPECT_EQ(outcome.code, "IN_PLACE_REJECTED");
  EXPECT_NEAR(loop.now() - before, 0.1, 0.006);
}

TEST_F(InPlaceEditTest, AcceptedButIgnoredIsNoEffect) {
  app().reactions["setSelectedText"].ignore = true;
  auto outcome = fixWorld();
  EXPECT_EQ(outcome.code, "IN_PLACE_NO_EFFECT");
  EXPECT_EQ(outcome.applied, 1);
  EXPECT_FALSE(outcome.changed);
}

TEST_F(InPlaceEditTest, DoubledInsertionIsRepairedOnce) {
  app().reactions["select"].latency = 0.01;
  app().reactions["setSelectedText"].twice = true;
  desktop->at(0.015, [this] { app().reactions["setSelectedText"].twice = false; });
  auto outcome = fixWorld();
  EXPECT_EQ(outcome.code, "IN_PLACE_REPAIRED");
  EXPECT_TRUE(outcome.ok && outcome.changed && outcome.repaired);
  EXPECT_EQ(field->text, u"Hello world, how are you?");
}

// The caller's answer, asked right before each selection or caret write (false once the user pressed
// a key or clicked), stops every later one: the edit's own selection, its repair's and the caret.
TEST_F(InPlaceEditTest, NoSelectionIsWrittenOnceTheCallerSaysNo) {
  struct Case {
    const char* name;
    int yes;  // answers before the first no
    bool twice;
    const char* code;
    std::u16string text;
  };
  for (const Case& c : {Case{"no from the start", 0, false, "IN_PLACE_REJECTED", u"Hello wrold, how are you?"},
                        Case{"no for the caret", 1, false, "IN_PLACE_OK", u"Hello world, how are you?"},
                        Case{"no for the repair", 1, true, "IN_PLACE_VERIFY_FAILED",
                             u"Hello worldworld, how are you?"}}) {
    SCOPED_TRACE(c.name);
    desktop->setValue(*field, u"Hello wrold, how are you?");
    desktop->setSelection(*field, {6, 5});
    app().reactions["setSelectedText"].twice = c.twice;
    desktop->attributeWrites.clear();
    int asked = 0;
    std::optional<std::size_t> writesAtNo;
    auto maySelect = [&](const AXRange&) {
      if (asked++ < c.yes) return true;
      if (!writesAtNo) writesAtNo = desktop->attributeWrites.size();
      return false;
    };
    auto outcome = NorvInPlaceEdit::apply(*p.accessibility, loop, target, u"Hello wrold", u"Hello world",
                                          {{6, 11, u"world"}}, 0.1, maySelect);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(field->text, c.text);
    ASSERT_TRUE(writesAtNo);
    for (std::size_t i = *writesAtNo; i < desktop->attributeWrites.size(); ++i)
      EXPECT_NE(desktop->attributeWrites[i].name, "AXSelectedTextRange") << i;
  }
}

TEST_F(InPlaceEditTest, AutocorrectThatPersistsFailsVerification) {
  app().reactions["setSelectedText"].autocorrect = {{u"world", u"word"}};
  auto outcome = fixWorld();
  EXPECT_EQ(outcome.code, "IN_PLACE_VERIFY_FAILED");
  EXPECT_TRUE(outcome.changed);
  EXPECT_FALSE(outcome.ok);
}

// An editor that keeps its text in another normalization form holds the expected text canonically:
// verified at once (no repair), the caret after the text as stored.
TEST_F(InPlaceEditTest, AnEditorStoringAnotherNormalFormVerifies) {
  struct Case {
    NormalForm storage;
    std::u16string replacement, stored;
  };
  for (const auto& c : {Case{NormalForm::D, u"w\u00F6rld", u"wo\u0308rld"}, Case{NormalForm::C, u"wo\u0308rld", u"w\u00F6rld"}}) {
    SCOPED_TRACE(toUtf8(c.stored));
    desktop->setValue(*field, u"Hello wrold, how are you?");
    app().reactions["setSelectedText"].normalize = c.storage;
    auto outcome = NorvInPlaceEdit::apply(*p.accessibility, loop, target, u"Hello wrold", u"Hello " + c.replacement,
                                          {{6, 11, c.replacement}}, 0.1);
    EXPECT_EQ(outcome.code, "IN_PLACE_OK");
    EXPECT_TRUE(outcome.ok && outcome.changed);
    EXPECT_FALSE(outcome.repaired);
    EXPECT_EQ(field->text, u"Hello " + c.stored + u", how are you?");
    EXPECT_EQ(field->selection, (AXRange{static_cast<std::int64_t>(6 + c.stored.size()), 0}));
  }
}

// The user's edit lands while the selection settles, after the value was read. Only text beyond the
// located region counts as outside it: with nothing before the region, a change at offset 0 is part of
// the middle and the repair may replace it.
TEST_F(InPlaceEditTest, TextChangedOutsideRegionIsNotRepaired) {
  struct Case {
    const char* name;
    std::u16string original, expected;  // "wrold" sits at 6, "Hello wrold" at 0
    NorvTextEdit edit;
    std::function<std::u16string(const std::u16string&)> userEdit;
    const char* code;
    std::u16string finalText;
  };
  const std::vector<Case> cases{
      {"before the region", u"wrold", u"world", {0, 5, u"world"}, [](const std::u16string& t) { return u">" + t; },
       "IN_PLACE_VERIFY_FAILED", u">Helloworldd, how are you?"},
      {"after the region", u"wrold", u"world", {0, 5, u"world"}, [](const std::u16string& t) { return t + u"!"; },
       "IN_PLACE_VERIFY_FAILED", u"Hello world, how are you?!"},
      {"region starts the text", u"Hello wrold", u"Hello world", {6, 11, u"world"}, [](const std::u16string& t) { return u">" + t; },
       "IN_PLACE_REPAIRED", u"Hello world, how are you?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop->setValue(*field, u"Hello wrold, how are you?");
    app().reactions["select"].latency = 0.01;
    desktop->at(0.005, [this, &c] { desktop->setValue(*field, c.userEdit(field->text)); });
    auto outcome =
        NorvInPlaceEdit::apply(*p.accessibility, loop, target, c.original, c.expected, {c.edit}, 0.1);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.repaired, outcome.code == std::string("IN_PLACE_REPAIRED"));
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.applied, 1);
    EXPECT_EQ(field->text, c.finalText) << toUtf8(field->text);
  }
}

TEST_F(InPlaceEditTest, ValueUnreadableAfterEditing) {
  app().reactions["select"].latency = 0.01;
  desktop->at(0.005, [this] { field->readErrors["AXValue"] = AXErr::CannotComplete; });
  auto outcome = fixWorld();
  EXPECT_EQ(outcome.code, "IN_PLACE_VERIFY_UNREADABLE");
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(outcome.applied, 1);
}

TEST_F(InPlaceEditTest, ZeroSettleStillReadsOnce) {
  auto outcome = fixWorld(0);
  EXPECT_EQ(outcome.code, "IN_PLACE_OK");
}

TEST(InPlaceEditParse, ParseAndValidityTable) {
  struct Case {
    const char* json;
    bool parses;
    bool valid;  // for length 10
  };
  const Case cases[] = {
      {R"([{"start":2,"end":4,"text":"a"},{"start":3,"end":5,"text":"b"}])", true, false},
      {R"([{"start":0,"end":2,"text":"a"},{"start":2,"end":4,"text":"b"}])", true, true},
      {R"([{"start":8,"end":11,"text":""}])", true, false},
      {R"([{"start":5,"end":4,"text":""}])", true, false},
      {R"([{"start":-1,"end":4,"text":""}])", true, false},
      {R"([{"start":1.9,"end":2.5,"text":"x"}])", true, true},
      {R"([{"start":1,"end":2,"text":5}])", false, false},
      {R"([{"start":true,"end":2,"text":"x"}])", false, false},
      {R"([{"start":"1","end":2,"text":"x"}])", false, false},
      {R"([{"start":1e300,"end":2,"text":"x"}])", false, false},
      {R"([{"start":1,"end":2,"text":"x"}, 3])", false, false},
      {R"({"start":1,"end":2,"text":"x"})", false, false},
      {R"([])", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json v = Json::parse(c.json);
    auto edits = NorvInPlaceEdit::parseEdits(&v);
    ASSERT_EQ(edits.has_value(), c.parses);
    if (edits) { EXPECT_EQ(NorvInPlaceEdit::editsAreValid(*edits, 10), c.valid); }
  }
  Json fraction = Json::parse(R"([{"start":1.9,"end":2.5,"text":"x"}])");
  EXPECT_EQ((*NorvInPlaceEdit::parseEdits(&fraction))[0], (NorvTextEdit{1, 2, u"x"}));
  EXPECT_FALSE(NorvInPlaceEdit::parseEdits(nullptr));
}

}  // namespace
}  // namespace norv
