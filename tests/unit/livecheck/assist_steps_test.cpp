// The value steps of assist requests: the context window on whole user-perceived characters, the
// findings of a sentence, the event's issue entries, the reported kind, the sentence's lines, and
// finding the sentence again before a rewrite.
#include "livecheck/assist_steps.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace norv::livecheck {
namespace {

TEST(AssistContextWindow, RadiusEdgesAndWholeCharacters) {
  struct Row {
    const char* name;
    std::u16string text;
    NorvTextRange range;
    std::int64_t radius;
    std::u16string expected;
  } rows[] = {
      {"short text: all of it", u"abc. Def.", {5, 4}, 1500, u"abc. Def."},
      {"start clipped at 0", u"0123456789ABCDEFGHIJ", {2, 3}, 5, u"0123456789"},
      {"end clipped at the length", u"0123456789ABCDEFGHIJ", {15, 3}, 5, u"ABCDEFGHIJ"},
      {"radius on both sides", u"0123456789ABCDEFGHIJ", {8, 2}, 3, u"56789ABC"},
      {"zero radius: the range", u"0123456789", {3, 2}, 0, u"34"},
      {"surrogate pair cut at the low edge", u"ab\U0001F600cdefgh", {6, 1}, 3, u"\U0001F600cdefgh"},
      {"surrogate pair cut at the high edge", u"abcdef\U0001F600gh", {2, 1}, 4, u"abcdef\U0001F600"},
      {"combining mark after the high edge", u"abcde\u0301fg", {0, 1}, 4, u"abcde\u0301"},
      {"combining mark at the low edge", u"abcde\u0301fghij", {8, 1}, 3, u"e\u0301fghij"},
      {"flag of two scalars cut between them", u"ab\U0001F1EB\U0001F1F7cd", {0, 1}, 3, u"ab\U0001F1EB\U0001F1F7"},
      {"CR LF is one character", u"ab\r\ncd", {0, 1}, 2, u"ab\r\n"},
      {"empty text", u"", {0, 0}, 1500, u""},
      {"range past the text", u"abc", {10, 2}, 1, u""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(toUtf8(contextWindow(row.text, row.range, row.radius)), toUtf8(row.expected)) << row.name;
}

TEST(AssistContextWindow, AnEmojiAcrossTheFifteenHundredUnitBoundaryIsKeptWhole) {
  // The emoji takes units 1 and 2; the sentence starts at 1502, so 1500 units before it is unit 2.
  std::u16string text = u"x\U0001F600" + std::u16string(1498, u'a') + u" Hello there.";
  NorvTextRange sentence{1502, 12};
  ASSERT_EQ(text.substr(1502), u"Hello there.");
  auto context = contextWindow(text, sentence, 1500);
  EXPECT_EQ(context, text.substr(1));  // from the emoji to the end of the text
  // The same sentence far from both ends takes exactly 1500 units on each side.
  std::u16string wide = std::u16string(2000, u'a') + u" Hello there. " + std::u16string(2000, u'b');
  auto middle = contextWindow(wide, {2001, 12}, 1500);
  EXPECT_EQ(middle.size(), 1500u + 12u + 1500u);
  EXPECT_EQ(middle.substr(1500, 12), u"Hello there.");
}

NorvLiveFinding finding(std::int64_t start, std::int64_t end, std::u16string original,
                        std::vector<std::u16string> suggestions, std::string kind,
                        std::optional<std::string> category = std::nullopt,
                        std::optional<std::u16string> reason = std::nullopt) {
  NorvLiveFinding f{start, end, std::move(original), std::move(suggestions), std::move(kind), {}, {}, {}};
  f.category = std::move(category);
  f.reason = std::move(reason);
  return f;
}

TEST(AssistSentenceFindings, CheckerOrderFirstOfASameRangeAndCategoryGroupAndNoIgnoredOnes) {
  const std::u16string s = u"She go to scool today.";
  FindingCache grammar{{s, {finding(4, 6, u"go", {u"goes"}, "grammar")}}};
  FindingCache spelling{{s,
                         {finding(4, 6, u"go", {u"got"}, "spelling"),  // same range, no category: dropped
                          finding(10, 15, u"scool", {u"school"}, "spelling")}}};
  FindingCache suggested{{s,
                          {finding(0, 3, u"She", {u"He"}, "suggestion"),  // ignored below
                           finding(16, 21, u"today", {u"now"}, "suggestion")}}};
  FindingCache style{{s, {finding(4, 6, u"go", {}, "style", "wordy")}},  // other category: kept
                     {u"Another sentence.", {finding(0, 7, u"Another", {}, "style")}}};
  std::set<std::string> ignored{"suggestion|She|He"};
  auto found = sentenceFindings({grammar, spelling, suggested, style}, s, ignored);
  std::vector<std::string> got;
  for (const auto& f : found) got.push_back(f.kind + ":" + toUtf8(f.original));
  EXPECT_EQ(got, (std::vector<std::string>{"grammar:go", "spelling:scool", "suggestion:today", "style:go"}));

  EXPECT_TRUE(sentenceFindings({grammar, spelling, suggested, style}, u"Unknown.", ignored).empty());
  // An ignored spelling word is matched without regard to case.
  auto withoutSpelling = sentenceFindings({{}, spelling, {}, {}}, s, {"spelling|scool"});
  ASSERT_EQ(withoutSpelling.size(), 1u);
  EXPECT_EQ(withoutSpelling[0].original, u"go");
}

TEST(AssistIssueEntry, KindTextSuggestionAndReason) {
  struct Row {
    NorvLiveFinding finding;
    Json expected;
  } rows[] = {
      {finding(0, 2, u"go", {u"goes", u"went"}, "grammar"), {{"kind", "grammar"}, {"text", "go"}, {"suggestion", "goes"}}},
      {finding(0, 2, u"go", {}, "style", "wordy", u"Too long"), {{"kind", "wordy"}, {"text", "go"}, {"reason", "Too long"}}},
      {finding(0, 2, u"go", {u""}, "suggestion", std::nullopt, u""), {{"kind", "suggestion"}, {"text", "go"}, {"suggestion", ""}}},
  };
  for (const auto& row : rows) EXPECT_EQ(assistIssue(row.finding), row.expected) << row.expected.dump();
}

TEST(AssistKind, PinnedPromptsAndActionIDs) {
  EXPECT_EQ(assistKind("pin:summarize"), "assist:prompt");
  EXPECT_EQ(assistKind("pin:"), "assist:prompt");
  EXPECT_EQ(assistKind("alternatives"), "assist:alternatives");
  EXPECT_EQ(assistKind("Pin:x"), "assist:Pin:x");
  EXPECT_EQ(assistKind("xpin:"), "assist:xpin:");
}

TEST(AssistSentenceLines, WordsJoinIntoLinesClippedToTheVisibleFrame) {
  // Two lines of words, given out of order; words of another height on the first line still join.
  std::vector<Rect> words{{10, 116, 40, 16}, {50, 100, 20, 16}, {10, 100, 30, 16}, {75, 102, 10, 12}};
  EXPECT_EQ(sentenceLines(words, {0, 0, 1000, 1000}), (std::vector<Rect>{{10, 100, 75, 16}, {10, 116, 40, 16}}));
  // Clipped: the first line is cut at the right and bottom; the second lies outside and goes.
  EXPECT_EQ(sentenceLines(words, {0, 0, 45, 110}), (std::vector<Rect>{{10, 100, 35, 10}}));
  // Centres half the smaller height apart are two lines; a bit closer, one.
  EXPECT_EQ(sentenceLines({{0, 0, 10, 20}, {20, 5, 10, 20}}, {0, 0, 100, 100}).size(), 1u);
  EXPECT_EQ(sentenceLines({{0, 0, 10, 20}, {20, 10, 10, 20}}, {0, 0, 100, 100}).size(), 2u);
  EXPECT_TRUE(sentenceLines({}, {0, 0, 100, 100}).empty());
  EXPECT_TRUE(sentenceLines({{0, 0, 0.0 / 0.0, 10}}, {0, 0, 100, 100}).empty());
}

TEST(AssistFindSentence, StoredRangeThenFirstOccurrence) {
  const std::u16string s = u"Go home now.";
  struct Row {
    const char* name;
    std::u16string text;
    NorvTextRange stored;
    std::optional<NorvTextRange> expected;
  } rows[] = {
      {"still in place", u"Hi. Go home now.", {4, 12}, NorvTextRange{4, 12}},
      {"moved by an edit before it", u"Hi there. Go home now.", {4, 12}, NorvTextRange{10, 12}},
      {"twice, stale: the first", u"Go home now. Go home now. Yes.", {3, 12}, NorvTextRange{0, 12}},
      {"stored range past the end", u"Go home now.", {40, 12}, NorvTextRange{0, 12}},
      {"changed", u"Hi. Go home later.", {4, 12}, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(findSentence(row.text, row.stored, s), row.expected) << row.name;
  // In place, canonically equivalent text counts (the Angstrom sign and A with ring are one unit
  // each); the search for it elsewhere is literal.
  EXPECT_EQ(findSentence(u"Hi. \u212B ok.", {4, 5}, u"\u00C5 ok."), (NorvTextRange{4, 5}));
  EXPECT_EQ(findSentence(u"Hi. \u212B ok.", {0, 5}, u"\u00C5 ok."), std::nullopt);
}

}  // namespace
}  // namespace norv::livecheck
