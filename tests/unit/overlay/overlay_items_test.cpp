#include <gtest/gtest.h>

#include "overlay/overlay_items.h"

namespace norv {
namespace {

NorvLiveOverlayItem make(std::string kind, std::vector<std::u16string> suggestions) {
  return {"id", std::move(kind), u"orig", std::move(suggestions), {{1, 2, 3, 4}}, {}, {}};
}

TEST(OverlayItems, KindTests) {
  struct Case {
    std::string kind;
    std::vector<std::u16string> suggestions;
    bool removal, style, suggestion, highlight;
  };
  const Case cases[] = {
      {"grammar", {u"  \n"}, true, false, false, false},
      {"grammar", {u"\u2028\u00A0\t"}, true, false, false, false},
      {"grammar", {u"", u"a"}, false, false, false, false},
      {"grammar", {}, false, false, false, false},
      {"spelling", {u" x "}, false, false, false, false},
      {"style", {u""}, false, true, false, true},
      {"Style", {u""}, true, false, false, false},
      {"suggestion", {u"better"}, false, false, true, true},
  };
  for (const auto& c : cases) {
    auto i = make(c.kind, c.suggestions);
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(i.isRemoval(), c.removal);
    EXPECT_EQ(i.isStyle(), c.style);
    EXPECT_EQ(i.isSuggestion(), c.suggestion);
    EXPECT_EQ(i.isHighlight(), c.highlight);
  }
}

TEST(OverlayItems, Equality) {
  auto a = make("spelling", {u"x"});
  auto b = a;
  EXPECT_EQ(a, b);
  b.rects[0].x += 0.25;
  EXPECT_NE(a, b);
  b = a;
  b.reason = u"";
  EXPECT_NE(a, b);
  b = a;
  b.category = "passive-voice";
  EXPECT_NE(a, b);

  NorvAssistState r1 = NorvAssistResults{u"t", {u"a"}, {{{0, 1}}}};
  NorvAssistState r2 = NorvAssistResults{u"t", {u"a"}, {{{0, 2}}}};
  EXPECT_NE(r1, r2);
  EXPECT_EQ(NorvAssistState{NorvAssistLoading{u"t"}}, NorvAssistState{NorvAssistLoading{u"t"}});
  EXPECT_NE(NorvAssistState{NorvAssistLoading{u"t"}}, (NorvAssistState{NorvAssistFailed{u"t", u""}}));
}

}  // namespace
}  // namespace norv
