// The suggestion card: its anatomy for each kind of item and state (a compact dump of its rows,
// with what a click on each row reports), the rows' and the button's press and hover rules, the
// palette and the header mark. Text is measured with the fixed model: a code point advances half
// the font size, a line is round(1.2 x size) high.
#include <gtest/gtest.h>

#include <sstream>

#include "core/text.h"
#include "overlay/card_palette.h"
#include "overlay/card_rows.h"
#include "overlay/live_card.h"
#include "overlay/norv_live_overlay.h"
#include "overlay/toolbar_button.h"

namespace norv::testing {
namespace {

class ModelMetrics {
 public:
  ModelMetrics() : saved_(textMetricsShared()) { setTextMetrics(std::make_shared<ModelTextMetrics>()); }
  ~ModelMetrics() { setTextMetrics(saved_); }

 private:
  std::shared_ptr<const TextMetrics> saved_;
};

std::string fontName(const Font& f) {
  std::ostringstream o;
  o << f.size << (f.weight == FontWeight::Semibold ? "sb" : f.weight == FontWeight::Medium ? "md" : "");
  return o.str();
}

std::string role(const Color& c, const NorvToolbarPalette& p) {
  const std::pair<const char*, Color> roles[] = {{"text", p.text},       {"muted", p.muted},   {"accent", p.accent},
                                                 {"highlight", p.highlight}, {"hover", p.hover}, {"pressed", p.pressed},
                                                 {"border", p.border},   {"surface", p.surface}, {"keycap", p.keycap},
                                                 {"keycapText", p.keycapText}};
  for (const auto& [name, colour] : roles)
    if (colour == c) return name;
  return "?";
}

MouseEvent at(const View& view, double dx, double dy) {
  const View* root = &view;
  while (root->superview()) root = root->superview();
  const Rect r = view.frameInRoot();
  return {{r.x + dx, root->frame.height - (r.y + dy)}};
}
MouseEvent centre(const View& view) { return at(view, view.frame.width / 2, view.frame.height / 2); }

// Records what the card's callbacks report.
struct CardRecorder {
  std::vector<std::string> calls;
  void install(NorvLiveCard& card) {
    card.onApply = [this](const std::u16string& s) { calls.push_back("apply(" + toUtf8(s) + ")"); };
    card.onIgnore = [this] { calls.push_back("ignore"); };
    card.onTurnOff = [this] { calls.push_back("turnOff"); };
    card.onAssist = [this](const std::string& id) { calls.push_back("assist(" + id + ")"); };
    card.onApplyOption = [this](std::size_t i) { calls.push_back("option(" + std::to_string(i) + ")"); };
    card.onActionHover = [this](bool h) { calls.push_back(h ? "hover(on)" : "hover(off)"); };
  }
  std::string take() {
    std::string out;
    for (auto& c : calls) out += (out.empty() ? "" : ",") + c;
    calls.clear();
    return out;
  }
};

// Clicks a view inside the card (down and up at its centre) and says which callback fired.
std::string clickReport(View& view, CardRecorder& rec) {
  view.mouseDown(centre(view));
  view.mouseUp(centre(view));
  std::string r = rec.take();
  return r.empty() ? "" : " -> " + r;
}

std::string describeRow(View& v, const NorvToolbarPalette& p, CardRecorder& rec) {
  std::ostringstream o;
  auto labelText = [](const Label& l) { return "'" + toUtf8(l.text.text()) + "'"; };
  auto labelStyle = [&](const Label& l) {
    const TextStyle style = l.text.length() ? l.text.styleAt(0) : l.text.baseStyle();
    return fontName(style.font) + " " + role(style.color, p);
  };
  if (auto* row = dynamic_cast<NorvCardRow*>(&v)) {
    o << "row " << labelText(*row->label()) << " " << labelStyle(*row->label()) << " h" << row->frame.height
      << " w" << row->frame.width;
    if (row->hoverColor) o << " hover:" << role(*row->hoverColor, p);
    if (row->icon()) o << " icon:" << row->icon()->name();
    o << clickReport(v, rec);
  } else if (auto* opt = dynamic_cast<NorvCardOptionRow*>(&v)) {
    o << "option " << labelText(*opt->label()) << " " << labelStyle(*opt->label()) << " h" << opt->frame.height
      << " hover:" << role(opt->hoverColor, p) << clickReport(v, rec);
  } else if (auto* button = dynamic_cast<NorvToolbarButton*>(&v)) {
    o << "button " << labelText(*button->label()) << " " << labelStyle(*button->label()) << " h"
      << button->frame.height;
    if (button->keycap()) o << " keycap:" << toUtf8(button->keycap()->text.text());
    if (button->icon()) o << " icon:" << button->icon()->name();
    o << clickReport(v, rec);
  } else if (auto* loading = dynamic_cast<NorvCardLoadingRow*>(&v)) {
    o << "loading " << labelText(*loading->label()) << " " << labelStyle(*loading->label()) << " h"
      << loading->frame.height << (loading->spinner()->animating() ? " spinning" : "");
  } else if (v.fixedHeight == 1.0 && v.subviews().size() == 1) {
    o << "divider " << role(*v.subviews()[0]->layer()->backgroundColor, p);
  } else if (auto* stack = dynamic_cast<StackView*>(&v)) {
    auto& views = stack->arrangedSubviews();
    if (views.size() == 4 && dynamic_cast<NorvMarkView*>(views[3].get())) {
      auto& title = static_cast<Label&>(*views[1]);
      o << "header " << labelText(title) << " " << labelStyle(title) << " h" << v.frame.height
        << " dot:" << (views[0]->layer()->backgroundColor == NorvLiveOverlay::hex(0xDB2777) ? "pink" : "other");
    } else if (views.size() == 2) {
      o << "footer: " << describeRow(*views[0], p, rec) << " | " << describeRow(*views[1], p, rec);
    } else if (views.size() == 1) {
      auto& label = static_cast<Label&>(*views[0]);
      o << (label.maxLines == 1 ? "section " : "message ") << labelText(label) << " " << labelStyle(label) << " h"
        << v.frame.height;
    }
  } else {
    o << "?";
  }
  return o.str();
}

std::vector<std::string> anatomy(NorvLiveCard& card, bool dark = false) {
  NorvToolbarPalette palette(dark);
  CardRecorder rec;
  rec.install(card);
  std::vector<std::string> rows;
  for (auto& v : card.stack->arrangedSubviews()) rows.push_back(describeRow(*v, palette, rec));
  return rows;
}

NorvLiveOverlayItem item(std::string kind, std::vector<std::u16string> suggestions, std::u16string original = u"teh",
                         std::optional<std::u16string> reason = std::nullopt) {
  return NorvLiveOverlayItem{kind + ":0:x", kind, original, std::move(suggestions), {{100, 200, 50, 20}},
                             std::move(reason), std::nullopt};
}

const NorvLiveCardAction kAlternatives{"alternatives", "Alternatives", "list.bullet", std::nullopt};
const std::string kFooter280 =
    "footer: row 'Ignore' 12 muted h28 w96 hover:hover icon:eye.slash -> ignore | row 'Turn off checking' 12 muted "
    "h28 w170 hover:hover icon:power -> turnOff";
const std::string kFooter300 =
    "footer: row 'Ignore' 12 muted h28 w96 hover:hover icon:eye.slash -> ignore | row 'Turn off checking' 12 muted "
    "h28 w190 hover:hover icon:power -> turnOff";

struct AnatomyCase {
  std::string name;
  NorvLiveOverlayItem item;
  std::optional<NorvAssistState> assist;
  std::vector<NorvLiveCardAction> actions;
  std::optional<std::u16string> headsUp;
  double width;
  std::vector<std::string> rows;
};

TEST(CardAnatomy, RowsForEachItemAndState) {
  ModelMetrics metrics;
  const std::u16string u28 = std::u16string(26, u'a') + u"\U0001F600";  // 28 units, 27 code points
  const std::u16string u29 = std::u16string(27, u'a') + u"\U0001F600";
  const std::string s28 = toUtf8(u28), s29 = toUtf8(u29);
  const std::vector<AnatomyCase> cases = {
      {"spelling with one suggestion and the default action", item("spelling", {u"the"}), {}, {kAlternatives}, {}, 280,
       {"header 'Spelling' 12sb text h30 dot:pink", "row 'the' 13sb text h30 w268 hover:highlight -> apply(the)",
        "divider border", "button 'Alternatives' 12md text h30 icon:list.bullet -> assist(alternatives)",
        "divider border", kFooter280}},
      {"28 units stay one line, 29 wrap", item("grammar", {u28, u29}), {}, {}, {}, 280,
       {"header 'Grammar' 12sb text h30 dot:pink",
        "row '" + s28 + "' 13sb text h30 w268 hover:highlight -> apply(" + s28 + ")",
        "option '" + s29 + "' 13sb text h28 hover:highlight -> apply(" + s29 + ")", "divider border", kFooter280}},
      {"five suggestions show the first three", item("spelling", {u"a", u"b", u"c", u"d", u"e"}), {}, {}, {}, 280,
       {"header 'Spelling' 12sb text h30 dot:pink", "row 'a' 13sb text h30 w268 hover:highlight -> apply(a)",
        "row 'b' 13sb text h30 w268 hover:highlight -> apply(b)",
        "row 'c' 13sb text h30 w268 hover:highlight -> apply(c)", "divider border", kFooter280}},
      {"a removal names the trimmed word and passes the blank",
       item("grammar", {u" "}, u"  the word that is far too long to fit \n"), {}, {}, {}, 280,
       {"header 'Grammar' 12sb text h30 dot:pink",
        "row 'Remove \u201Cthe word that is far too long to fit\u201D' 13sb text h30 w268 hover:highlight -> apply( )",
        "divider border", kFooter280}},
      {"blank suggestions of an item that is no removal give no row", item("spelling", {u"", u"x", u" \n"}), {}, {},
       {}, 280,
       {"header 'Spelling' 12sb text h30 dot:pink", "row 'x' 13sb text h30 w268 hover:highlight -> apply(x)",
        "divider border", kFooter280}},
      {"a readability highlight with an empty suggestion offers nothing to click", item("style", {u""}), {}, {}, {}, 280,
       {"header 'Suggestion' 12sb text h30 dot:other", "divider border", kFooter280}},
      {"spelling without suggestions", item("spelling", {}), {}, {}, {}, 280,
       {"header 'Spelling' 12sb text h30 dot:pink", "row 'No suggestions' 13 muted h30 w268", "divider border",
        kFooter280}},
      {"style without suggestions: the footer's divider follows the header", item("style", {}), {}, {}, {}, 280,
       {"header 'Suggestion' 12sb text h30 dot:other", "divider border", kFooter280}},
      {"a reason titles the card", item("suggestion", {u"x"}, u"y", u"Did you mean"), {}, {}, {}, 280,
       {"header 'Did you mean' 12sb text h30 dot:other", "row 'x' 13sb text h30 w268 hover:highlight -> apply(x)",
        "divider border", kFooter280}},
      {"one-line labels show line breaks and tabs as spaces; the click passes the suggestion unchanged",
       item("suggestion", {u"a\tb"}, u"y", u"Word\nchoice"), {}, {}, u"Read\r\nthis", 280,
       {"header 'Word choice' 12sb text h30 dot:other", "row 'a b' 13sb text h30 w268 hover:highlight -> apply(a\tb)",
        "divider border", "row 'Read this' 12 muted h26 w268", "divider border", kFooter280}},
      {"an empty reason gives the kind's title", item("suggestion", {}, u"y", u""), {}, {}, {}, 280,
       {"header 'Better wording' 12sb text h30 dot:other", "divider border", kFooter280}},
      {"loading hides the actions", item("spelling", {u"the"}), NorvAssistLoading{u"Alternatives"},
       {kAlternatives, {"shorter", "Shorter", {}, 2}}, {}, 300,
       {"header 'Spelling' 12sb text h30 dot:pink", "row 'the' 13sb text h30 w288 hover:highlight -> apply(the)",
        "divider border", "section 'Alternatives' 11sb muted h25", "loading 'Writing\u2026' 13 muted h30 spinning",
        "divider border", kFooter300}},
      {"results: one option row each", item("spelling", {}),
       NorvAssistResults{u"Alternatives", {u"One.", u"Two.", u"Three."}, {{{0, 3}}, {}}}, {kAlternatives}, {}, 300,
       {"header 'Spelling' 12sb text h30 dot:pink", "row 'No suggestions' 13 muted h30 w288", "divider border",
        "section 'Alternatives' 11sb muted h25", "option 'One.' 13sb accent h28 hover:highlight -> option(0)",
        "option 'Two.' 13 text h28 hover:highlight -> option(1)",
        "option 'Three.' 13 text h28 hover:highlight -> option(2)", "divider border", kFooter300}},
      {"failed shows the message", item("spelling", {u"the"}),
       NorvAssistFailed{u"Alternatives", u"This sentence already reads well."}, {}, {}, 300,
       {"header 'Spelling' 12sb text h30 dot:pink", "row 'the' 13sb text h30 w288 hover:highlight -> apply(the)",
        "divider border", "section 'Alternatives' 11sb muted h25",
        "message 'This sentence already reads well.' 12 muted h22", "divider border", kFooter300}},
      {"a keycap action and an empty heads-up line", item("spelling", {u"the"}), {},
       {{"shorter", "Shorter", "sparkles", 12}}, u"", 280,
       {"header 'Spelling' 12sb text h30 dot:pink", "row 'the' 13sb text h30 w268 hover:highlight -> apply(the)",
        "divider border", "button 'Shorter' 12md text h30 keycap:12 -> assist(shorter)", "divider border",
        "row '' 12 muted h26 w268", "divider border", kFooter280}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NorvLiveCard card(c.item, false, c.assist, c.actions, c.headsUp, c.width);
    EXPECT_EQ(anatomy(card), c.rows);
    EXPECT_EQ(card.frame.width, c.width);
  }
}

TEST(CardAnatomy, HeightFollowsTheRows) {
  ModelMetrics metrics;
  NorvLiveCard card(item("spelling", {u"the"}), false, std::nullopt, {kAlternatives}, std::nullopt, 280);
  // 6 + header 30 + row 30 + 5 + divider 1 + 5 + button 30 + 5 + 1 + 5 + footer 28 + 6.
  EXPECT_EQ(card.fittingSize(), (Size{280, 152}));
  EXPECT_EQ(card.frame, (Rect{0, 0, 280, 152}));
  // The footer sits at the bottom inset.
  const auto& footer = card.stack->arrangedSubviews().back();
  EXPECT_EQ(footer->frameInRoot(), (Rect{6, 118, 268, 28}));
}

TEST(CardAnatomy, RewriteEmphasisSkipsRangesOutsideTheOption) {
  const NorvToolbarPalette p(false);
  // "abcdef": a negative location and a range past the end are skipped, the others apply.
  AttributedString s = NorvLiveCard::highlighted(u"abcdef", {{-1, 2}, {1, 2}, {4, 3}, {5, 1}}, p.text, p.accent);
  std::string marks;
  for (std::size_t i = 0; i < s.length(); ++i) marks += s.styleAt(i).color == p.accent ? 'A' : '.';
  EXPECT_EQ(marks, ".AA..A");
  EXPECT_EQ(s.styleAt(1).font, (Font{13, FontWeight::Semibold}));
  EXPECT_EQ(s.styleAt(0).font, (Font{13, FontWeight::Regular}));
}

TEST(CardAnatomy, CallbacksAreReadAtClickTimeAndAClickAfterTheCardIsGoneDoesNothing) {
  ModelMetrics metrics;
  auto card = std::make_shared<NorvLiveCard>(item("spelling", {u"the"}), false, std::nullopt,
                                             std::vector<NorvLiveCardAction>{}, std::nullopt, 280);
  auto row = card->stack->arrangedSubviews()[1];
  // No callback installed yet: the click does nothing.
  row->mouseDown(centre(*row));
  row->mouseUp(centre(*row));
  int applied = 0;
  card->onApply = [&](const std::u16string&) { ++applied; };
  row->mouseDown(centre(*row));
  row->mouseUp(centre(*row));
  EXPECT_EQ(applied, 1);
  // The row outlives its card (a dispatcher may hold it): the click reaches no freed card.
  const MouseEvent inside = centre(*row);
  card.reset();
  row->mouseDown(inside);
  row->mouseUp(inside);
  EXPECT_EQ(applied, 1);
}

TEST(CardAnatomy, AClickThatReleasesTheCardFinishesSafely) {
  ModelMetrics metrics;
  auto card = std::make_shared<NorvLiveCard>(item("spelling", {u"the"}), false, std::nullopt,
                                             std::vector<NorvLiveCardAction>{kAlternatives}, std::nullopt, 280);
  std::vector<std::string> calls;
  card->onApply = [&](const std::u16string&) {
    calls.push_back("apply");
    card.reset();  // the overlay closes the card from inside the click
  };
  auto row = card->stack->arrangedSubviews()[1];  // held as a dispatcher holds its target
  const MouseEvent inside = centre(*row);
  row->mouseDown(inside);
  row->mouseUp(inside);
  EXPECT_EQ(calls, std::vector<std::string>{"apply"});
  EXPECT_EQ(card, nullptr);
}

// ---- Rows ----

struct EventStep {
  enum Kind { Enter, Exit, DownIn, UpIn, UpOut } kind;
};

std::string play(View& v, bool& pressed, const std::vector<EventStep::Kind>& steps) {
  std::string trace;
  for (auto k : steps) {
    switch (k) {
      case EventStep::Enter: v.mouseEntered(centre(v)); break;
      case EventStep::Exit: v.mouseExited(at(v, -5, -5)); break;
      case EventStep::DownIn: v.mouseDown(centre(v)); break;
      case EventStep::UpIn: v.mouseUp(centre(v)); break;
      case EventStep::UpOut: v.mouseUp(at(v, v.frame.width + 3, 2)); break;
    }
    trace += pressed ? 'P' : '-';
  }
  return trace;
}

TEST(CardRows, ClickRules) {
  ModelMetrics metrics;
  using E = EventStep;
  const Color hover = NorvLiveOverlay::hex(0x123456);
  struct Case {
    std::string name;
    std::vector<EventStep::Kind> steps;
    int actions;
    std::string pressedTrace;
  } cases[] = {
      {"enter, press, release inside", {E::Enter, E::DownIn, E::UpIn}, 1, "-P-"},
      {"a second release without a press", {E::DownIn, E::UpIn, E::UpIn}, 1, "P--"},
      {"press, leave, release outside", {E::DownIn, E::Exit, E::UpOut}, 0, "P--"},
      {"press, release outside without leaving", {E::DownIn, E::UpOut}, 0, "PP"},
      {"released outside, then inside: no new press", {E::DownIn, E::UpOut, E::Exit, E::UpIn}, 0, "PP--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    NorvCardRow row(u"the", std::nullopt, Color{}, hover, FontWeight::Semibold, 13, 30, [&] { ++runs; });
    row.setFrameSize({268, 30});
    EXPECT_EQ(play(row, row.pressed, c.steps), c.pressedTrace);
    EXPECT_EQ(runs, c.actions);
    int optionRuns = 0;
    NorvCardOptionRow option(AttributedString(u"a longer option", {}), 268, hover, [&] { ++optionRuns; });
    option.setFrameSize(option.measure(268.0));
    EXPECT_EQ(play(option, option.pressed, c.steps), c.pressedTrace);
    EXPECT_EQ(optionRuns, c.actions);
  }
}

TEST(CardRows, HoverLookAndInertRows) {
  ModelMetrics metrics;
  const Color hover = NorvLiveOverlay::hex(0x123456);
  int runs = 0;
  NorvCardRow clickable(u"x", std::nullopt, Color{}, hover, FontWeight::Regular, 13, 30, [&] { ++runs; });
  clickable.setFrameSize({100, 30});
  ASSERT_EQ(clickable.trackingAreas().size(), 1u);
  EXPECT_EQ(clickable.trackingAreas()[0].options,
            TrackingOption::MouseEnteredAndExited | TrackingOption::ActiveAlways | TrackingOption::InVisibleRect);
  clickable.mouseEntered(centre(clickable));
  EXPECT_EQ(clickable.layer()->backgroundColor, hover);
  clickable.mouseExited(centre(clickable));
  EXPECT_EQ(clickable.layer()->backgroundColor, std::nullopt);
  EXPECT_EQ(clickable.layer()->cornerRadius, 6);

  // Without an action: no tracking area, pressing and releasing does nothing.
  NorvCardRow inert(u"No suggestions", std::nullopt, Color{}, std::nullopt, FontWeight::Regular);
  inert.setFrameSize({100, 30});
  EXPECT_TRUE(inert.trackingAreas().empty());
  inert.mouseDown(centre(inert));
  EXPECT_FALSE(inert.pressed);
  inert.mouseUp(centre(inert));

  // An action without a hover colour: clear under the pointer, and the click still works.
  NorvCardRow plain(u"x", std::nullopt, Color{}, std::nullopt, FontWeight::Regular, 13, 30, [&] { ++runs; });
  plain.setFrameSize({100, 30});
  plain.mouseEntered(centre(plain));
  EXPECT_EQ(plain.layer()->backgroundColor, std::nullopt);
  plain.mouseDown(centre(plain));
  plain.mouseUp(centre(plain));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(plain.acceptsFirstMouse());
}

TEST(CardRows, Layout) {
  ModelMetrics metrics;
  // An icon: label 8 pt after it; an unknown symbol: no icon, label 8 pt from the edge.
  NorvCardRow withIcon(u"Ignore", std::string("eye.slash"), Color{}, std::nullopt, FontWeight::Regular, 12, 28);
  withIcon.setFrameSize({96, 28});
  ASSERT_NE(withIcon.icon(), nullptr);
  EXPECT_EQ(withIcon.icon()->frame.x, 8);
  EXPECT_EQ(withIcon.icon()->frame.width, 14);
  EXPECT_EQ(withIcon.label()->frame.x, 30);
  NorvCardRow unknown(u"Ignore", std::string("../../etc/passwd"), Color{}, std::nullopt, FontWeight::Regular, 12, 28);
  unknown.setFrameSize({96, 28});
  EXPECT_EQ(unknown.icon(), nullptr);
  EXPECT_EQ(unknown.label()->frame.x, 8);
  EXPECT_EQ(unknown.label()->frame.y, 7);  // 14-pt line centred in 28

  // A long title stops 8 pt short of the trailing edge, cut at the tail.
  NorvCardRow longTitle(u"abcdefghijklmnopqrstuvwxyz", std::nullopt, Color{}, std::nullopt, FontWeight::Regular, 10);
  longTitle.setFrameSize({100, 30});
  EXPECT_EQ(longTitle.label()->frame.maxX(), 92);
  // 84 pt at 5 pt a code point: 15 letters and the ellipsis.
  EXPECT_EQ(longTitle.label()->shownText(), u"abcdefghijklmno\u2026");
}

TEST(CardRows, OptionRowIsItsLinesPlusTwelve) {
  ModelMetrics metrics;
  // Wrap width 100 - 16 = 84: "aaaa bbbb cccc" at 13 pt is 6.5 a unit; two words a line do not fit.
  NorvCardOptionRow one(AttributedString(u"aaaa", {}), 100, Color{}, [] {});
  EXPECT_EQ(one.measure(100.0).height, 16 + 12);
  NorvCardOptionRow three(AttributedString(u"aaaaaaa bbbbbbb ccccccc", {}), 100, Color{}, [] {});
  three.setFrameSize(three.measure(100.0));
  EXPECT_EQ(three.frame.height, 3 * 16 + 12);
  EXPECT_EQ(three.label()->shownText(), u"aaaaaaa\nbbbbbbb\nccccccc");
  EXPECT_EQ(three.label()->frame, (Rect{8, 6, 84, 48}));

  NorvCardLoadingRow loading(u"Writing\u2026", Color{});
  loading.setFrameSize(loading.measure(268.0));
  EXPECT_EQ(loading.frame.height, 30);
  EXPECT_TRUE(loading.spinner()->animating());
  EXPECT_EQ(loading.spinner()->frame, (Rect{8, 8, 14, 14}));
  EXPECT_EQ(loading.label()->frame.x, 30);
  EXPECT_TRUE(loading.trackingAreas().empty());
}

// ---- Toolbar button ----

TEST(ToolbarButton, LeadingItem) {
  ModelMetrics metrics;
  const NorvToolbarPalette p(false);
  struct Case {
    NorvLiveCardAction action;
    std::string keycap, icon;
    double labelX;
  } cases[] = {
      {{"a", "Shorter", "sparkles", 3}, "3", "", 8 + 13 + 5},
      {{"a", "Shorter", "sparkles", 12}, "12", "", 8 + 13 + 5},
      {{"a", "Alternatives", "list.bullet", {}}, "", "list.bullet", 8 + 14 + 5},
      {{"a", "Alternatives", "no.such.symbol", {}}, "", "", 8},
      {{"a", "Alternatives", {}, {}}, "", "", 8},
  };
  for (const auto& c : cases) {
    NorvToolbarButton b(c.action, p, [] {});
    b.fixedWidth = 268;
    b.setFrameSize(b.measure(268.0));
    EXPECT_EQ(b.frame.height, 30);
    EXPECT_EQ(b.keycap() ? toUtf8(b.keycap()->text.text()) : "", c.keycap);
    EXPECT_EQ(b.icon() ? b.icon()->name() : "", c.icon);
    EXPECT_EQ(b.label()->frameInRoot().x, c.labelX) << c.action.label;
    if (b.keycap()) {
      EXPECT_EQ(b.keycap()->frame.width, 13);
      EXPECT_EQ(b.keycap()->frame.height, 13);
      EXPECT_EQ(b.keycap()->layer()->backgroundColor, p.keycap);
      EXPECT_EQ(b.keycap()->text.styleAt(0), (TextStyle{{9, FontWeight::Semibold}, p.keycapText}));
      EXPECT_TRUE(b.keycap()->layer()->masksToBounds);
    }
  }
}

TEST(ToolbarButton, States) {
  ModelMetrics metrics;
  const NorvToolbarPalette p(true);
  using E = EventStep;
  struct Case {
    std::string name;
    std::vector<EventStep::Kind> steps;
    std::optional<Color> background;
    int actions;
    std::string hovers;
  } cases[] = {
      {"enter", {E::Enter}, p.hover, 0, "+"},
      {"enter, leave", {E::Enter, E::Exit}, std::nullopt, 0, "+-"},
      {"press", {E::Enter, E::DownIn}, p.pressed, 0, "+"},
      {"press, release inside", {E::Enter, E::DownIn, E::UpIn}, p.hover, 1, "+"},
      {"press, leave, release outside", {E::Enter, E::DownIn, E::Exit, E::UpOut}, std::nullopt, 0, "+-"},
      {"press, release outside", {E::Enter, E::DownIn, E::UpOut}, std::nullopt, 0, "+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    std::string hovers;
    NorvToolbarButton b({"a", "Alternatives", "list.bullet", {}}, p, [&] { ++runs; });
    b.onHover = [&](bool h) { hovers += h ? '+' : '-'; };
    b.setFrameSize({268, 30});
    play(b, b.pressed, c.steps);
    EXPECT_EQ(b.layer()->backgroundColor, c.background);
    EXPECT_EQ(runs, c.actions);
    EXPECT_EQ(hovers, c.hovers);
  }
  // A release outside leaves the press standing until the pointer leaves.
  NorvToolbarButton b({"a", "Alternatives", {}, {}}, p, [] {});
  b.setFrameSize({268, 30});
  b.mouseDown(centre(b));
  b.mouseUp(at(b, 300, 5));
  EXPECT_TRUE(b.pressed);
  b.mouseExited(at(b, 300, 5));
  EXPECT_FALSE(b.pressed);
}

TEST(ToolbarButton, LongLabelIsCutAtTheTail) {
  ModelMetrics metrics;
  NorvToolbarButton b({"a", "Make this sentence much shorter please", {}, {}}, NorvToolbarPalette(false), [] {});
  b.setFrameSize({120, 30});
  // 120 - 16 = 104 pt at 6 pt a code point: 16 letters and the ellipsis.
  EXPECT_EQ(b.label()->frame.width, 104);
  EXPECT_EQ(b.label()->shownText(), u"Make this senten\u2026");
}

// ---- Palette and header mark ----

TEST(CardPalette, Values) {
  const NorvToolbarPalette dark(true), light(false);
  EXPECT_EQ(dark.surface, NorvLiveOverlay::hex(0x1F1F1F));
  EXPECT_EQ(light.surface, (Color{1, 1, 1, 1}));
  EXPECT_EQ(dark.border, (Color{1, 1, 1, 0.08}));
  EXPECT_EQ(light.border, (Color{15 / 255.0, 23 / 255.0, 42 / 255.0, 0.10}));
  EXPECT_EQ(dark.text, (Color{245 / 255.0, 245 / 255.0, 245 / 255.0, 0.92}));
  EXPECT_EQ(light.text, (Color{23 / 255.0, 23 / 255.0, 23 / 255.0, 0.95}));
  EXPECT_EQ(dark.muted, (Color{1, 1, 1, 0.64}));
  EXPECT_EQ(light.muted, (Color{55 / 255.0, 53 / 255.0, 47 / 255.0, 0.65}));
  EXPECT_EQ(light.hover, (Color{0, 0, 0, 0.04}));
  EXPECT_EQ(light.pressed, (Color{0, 0, 0, 0.06}));
  EXPECT_EQ(dark.pressed, (Color{1, 1, 1, 0.16}));
  EXPECT_EQ(dark.highlight, NorvLiveOverlay::hex(0xEDA220).withAlpha(0.28));
  EXPECT_EQ(light.highlight, NorvLiveOverlay::hex(0xEDA220).withAlpha(0.16));
  EXPECT_EQ(dark.accent, NorvLiveOverlay::hex(0xEDA220));
  EXPECT_EQ(light.accent, NorvLiveOverlay::hex(0xB7791F));
  EXPECT_EQ(dark.keycap, light.keycap);
  EXPECT_EQ(dark.keycapText, light.keycapText);
  EXPECT_EQ(light.keycapText, (Color{0, 0, 0, 0.80}));
}

TEST(CardPalette, HeaderMarkDrawsAmberSquareAndDarkGlyph) {
  NorvMarkView mark(Rect{0, 0, 14, 14});
  GraphicsContext context;
  mark.draw(context, mark.bounds());
  ASSERT_EQ(context.commands().size(), 2u);
  const auto& square = context.commands()[0];
  EXPECT_EQ(square.kind, DrawCommand::Kind::FillRoundedRect);
  EXPECT_EQ(square.rect, (Rect{0, 0, 14, 14}));
  EXPECT_EQ(square.radiusX, 4.5);
  EXPECT_EQ(square.color, NorvLiveOverlay::hex(0xEDA220));
  const auto& glyph = context.commands()[1];
  EXPECT_EQ(glyph.color, NorvLiveOverlay::hex(0x1A1A1A));
  for (const auto& e : glyph.path.elements) {
    if (e.op == PathElement::Op::Close) continue;
    EXPECT_TRUE(e.to.x >= 1.5 && e.to.x <= 12.5 && e.to.y >= 1.5 && e.to.y <= 12.5);  // the 11 x 11 square
  }
  EXPECT_TRUE(mark.isFlipped());
}

}  // namespace
}  // namespace norv::testing
