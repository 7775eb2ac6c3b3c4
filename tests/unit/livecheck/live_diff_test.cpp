// The word diff: tokens, the edit script and its tie rule, findings from a model answer, patches for
// web fields, and the bound on the edit distance.
#include "livecheck/live_diff.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/text.h"

namespace norv {

// Readable failures; internal so that other test files may print these records their own way.
[[maybe_unused]] static void PrintTo(const NorvLiveFinding& f, std::ostream* os) {
  *os << "{" << f.start << ", " << f.end << ", \"" << toUtf8(f.original) << "\" -> \""
      << (f.suggestions.empty() ? std::string() : toUtf8(f.suggestions[0])) << "\", " << f.kind << "}";
}
[[maybe_unused]] static void PrintTo(const NorvTextEdit& e, std::ostream* os) {
  *os << "{" << e.start << ", " << e.end << ", \"" << toUtf8(e.text) << "\"}";
}

namespace {

using Tokens = NorvLiveDiff::Tokens;

TEST(LiveDiffTokens, Table) {
  struct Case {
    std::u16string text;
    Tokens tokens;
  } cases[] = {
      {u"", {}},
      {u"don't stop", {u"don't", u" ", u"stop"}},
      {u"a  b", {u"a", u"  ", u"b"}},
      {u"e.g.", {u"e", u".", u"g", u"."}},
      {u"3.5%", {u"3", u".", u"5", u"%"}},
      {u"...", {u".", u".", u"."}},
      {u"it\u2019s ok", {u"it\u2019s", u" ", u"ok"}},
      // CR LF is one character, a whitespace run with the space after it.
      {u"a\r\n b", {u"a", u"\r\n ", u"b"}},
      // A combining mark stays with its letter; an emoji is a token of its own.
      {u"cafe\u0301 \U0001F600!", {u"cafe\u0301", u" ", u"\U0001F600", u"!"}},
      // Numbers of other scripts and letters of other alphabets are word characters.
      {u"\u0663\u0664 \u043C\u0438\u0440", {u"\u0663\u0664", u" ", u"\u043C\u0438\u0440"}},
      {u"\t\u00A0x", {u"\t\u00A0", u"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(NorvLiveDiff::tokens(c.text), c.tokens) << toUtf8(c.text);
}

TEST(LiveDiffChanges, TieRuleAndCanonicalEquality) {
  using C = NorvLiveDiff::Changes;
  struct Case {
    Tokens oldTokens, newTokens;
    C expected;
  } cases[] = {
      {{}, {}, {}},
      {{u"a"}, {u"a"}, {}},
      {{}, {u"a", u"b"}, {{}, {0, 1}}},
      {{u"a", u"b"}, {}, {{0, 1}, {}}},
      // Two scripts of two edits each: the rule keeps b and deletes then re-inserts a.
      {{u"a", u"b"}, {u"b", u"a"}, {{0}, {1}}},
      {{u"a", u"b", u"c"}, {u"a", u"x", u"c"}, {{1}, {1}}},
      // "é" composed and decomposed are the same token.
      {{u"caf\u00E9", u" ", u"x"}, {u"cafe\u0301", u" ", u"y"}, {{2}, {2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(NorvLiveDiff::changes(c.oldTokens, c.newTokens), c.expected);
}

TEST(LiveDiffChanges, PastTheBoundIsOneWholeReplacement) {
  constexpr auto bound = NorvLiveDiff::maxEditDistance;
  // Nothing in common: the shortest script has n + m edits.
  std::deque<std::u16string> store;  // what the token views show
  auto words = [&store](int n, char16_t letter) {
    Tokens t;
    for (int i = 0; i < n; ++i) t.push_back(store.emplace_back(std::u16string(1, letter) + toUtf16(std::to_string(i))));
    return t;
  };
  auto atBound = NorvLiveDiff::changes(words(500, u'a'), words(500, u'b'), bound);
  EXPECT_EQ(atBound.removed.size(), 500u);
  EXPECT_EQ(atBound.inserted.size(), 500u);
  // One more edit than the bound: the same sets, taken as a whole without the search.
  auto past = NorvLiveDiff::changes(words(501, u'a'), words(500, u'b'), bound);
  EXPECT_EQ(past.removed.size(), 501u);
  EXPECT_EQ(past.inserted.size(), 500u);
  // Past the bound even where much is shared: every token is replaced; without the bound, only the
  // changed ones.
  Tokens oldTokens = words(3000, u'a'), newTokens = oldTokens;
  for (int i = 0; i < 3000; i += 5) newTokens[i] = u"z";
  auto big = NorvLiveDiff::changes(oldTokens, newTokens, bound);
  EXPECT_EQ(big.removed.size(), 3000u);
  EXPECT_EQ(big.inserted.size(), 3000u);
  auto exact = NorvLiveDiff::changes(oldTokens, newTokens);
  EXPECT_EQ(exact.removed.size(), 600u);
  EXPECT_EQ(exact.inserted.size(), 600u);
  // The edits and findings of such a pair: one hunk over everything.
  std::u16string oldText, newText;
  for (int i = 0; i < 600; ++i) oldText += u"old" + toUtf16(std::to_string(i)) + u" ";
  for (int i = 0; i < 600; ++i) newText += u"new" + toUtf16(std::to_string(i)) + u" ";
  auto edits = NorvLiveDiff::edits(oldText, newText);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0], (NorvTextEdit{0, static_cast<std::int64_t>(oldText.size()), newText}));
}

NorvLiveFinding grammar(std::int64_t start, std::int64_t end, std::u16string original, std::u16string suggestion) {
  NorvLiveFinding f;
  f.start = start;
  f.end = end;
  f.original = std::move(original);
  f.suggestions = {std::move(suggestion)};
  f.kind = "grammar";
  return f;
}

TEST(LiveDiffFindings, Table) {
  struct Case {
    std::u16string original, corrected;
    std::vector<NorvLiveFinding> expected;
  } cases[] = {
      {u"She go to school every day.", u"She goes to school every day.", {grammar(4, 6, u"go", u"goes")}},
      // An insertion at the start attaches to the word after it.
      {u"world is big.", u"The world is big.", {grammar(0, 5, u"world", u"The world")}},
      // The added full stop attaches to the word before it.
      {u"I has a apple",
       u"I have an apple.",
       {grammar(2, 5, u"has", u"have"), grammar(6, 7, u"a", u"an"), grammar(8, 13, u"apple", u"apple.")}},
      // Only a space was inserted.
      {u"Hello,world", u"Hello, world", {}},
      // 6 words allow 3.6 changes; 4 were inserted.
      {u"Its a nice day isnt it", u"It's a nice day, isn't it?", {}},
      // Overlapping findings: the insertion attaches to the old form of the word before it.
      {u"he go very fast", u"he goes ,very fast", {grammar(3, 5, u"go", u"goes"), grammar(3, 6, u"go ", u"go ,")}},
      // Answers that are the original, empty, or the original within white space and line breaks.
      {u"She go to school.", u"She go to school.", {}},
      {u"She go to school.", u"", {}},
      {u"She go to school.", u" \n\tShe go to school.\r\n", {}},
      // Canonically equivalent to the original.
      {u"The caf\u00E9 is open.", u"The cafe\u0301 is open.", {}},
      // The answer is trimmed before it is compared.
      {u"She go home.", u"  She goes home.\n", {grammar(4, 6, u"go", u"goes")}},
      // Five separate changes in a long sentence: more than four hunks.
      {u"one two three four five six seven eight nine ten eleven twelve",
       u"One two Three four Five six Seven eight Nine ten eleven twelve", {}},
      // Four separate changes are still fine.
      {u"one two three four five six seven eight nine ten eleven twelve",
       u"One two Three four Five six Seven eight nine ten eleven twelve",
       {grammar(0, 3, u"one", u"One"), grammar(8, 13, u"three", u"Three"), grammar(19, 23, u"five", u"Five"),
        grammar(28, 33, u"seven", u"Seven")}},
      // An original of no units never gets findings; one of one unit accepts answers up to 9 units.
      {u"", u"Hello.", {}},
      {u"a", u"a bb cc d", {grammar(0, 1, u"a", u"a bb cc d")}},
      {u"a", u"a bb cc dd", {}},
      // The change budget: 5 words allow 3 changes.
      {u"one two three four five", u"One Two Three four five",
       {grammar(0, 3, u"one", u"One"), grammar(4, 7, u"two", u"Two"), grammar(8, 13, u"three", u"Three")}},
      {u"one two three four five", u"One Two Three Four five", {}},
      // Half the original's length is the shortest accepted answer (10 units: 5 to 23).
      {u"abcd efghi", u"abcd.", {grammar(4, 10, u" efghi", u".")}},
      {u"abcd efghi", u"abc.", {}},
      {u"abcd efghi", u"abcd efghi jklm nopqr s", {grammar(5, 10, u"efghi", u"efghi jklm nopqr s")}},
      {u"abcd efghi", u"abcd efghi jklm nopqr st", {}},
      // A change of tabs and spaces alone is never reported.
      {u"a b\tc d", u"a b c d", {}},
      {u"a b\tc d", u"a b\u00A0c d", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NorvLiveDiff::findings(c.original, c.corrected), c.expected)
        << toUtf8(c.original) << " -> " << toUtf8(c.corrected);
}

TEST(LiveDiffFindings, AnAnswerWhoseScriptPassesTheEditBoundIsStillRead) {
  // A sentence of 600 one-unit tokens (three words to the grammar queue), its last 358 replaced by 333
  // words with spaces between: within the length test (907 units), the change budget (358 of 598
  // words) and one hunk, and 1,023 token edits.
  std::u16string original = u"a a ", answer;
  for (int i = 0; i < 297; ++i) original += u"a,";
  original += u"a.";
  answer = original.substr(0, 242);
  for (int i = 0; i < 332; ++i) answer += u"b ";
  answer += u"b";
  auto script = NorvLiveDiff::changes(NorvLiveDiff::tokens(original), NorvLiveDiff::tokens(answer));
  ASSERT_GT(static_cast<std::int64_t>(script.removed.size() + script.inserted.size()), NorvLiveDiff::maxEditDistance);
  EXPECT_EQ(NorvLiveDiff::findings(original, answer),
            std::vector<NorvLiveFinding>{grammar(242, 600, original.substr(242), answer.substr(242))});
}

TEST(LiveDiffPatches, Table) {
  using E = NorvTextEdit;
  struct Case {
    std::u16string original, corrected;
    std::vector<E> edits, expected;
  } cases[] = {
      {u"", u"x", {{0, 0, u"x"}}, {}},
      {u"Hello world", u"Hello, world", {}, {{0, 11, u"Hello, world"}}},
      // Four edits: the whole text.
      {u"a b c d", u"A B C D",
       {{0, 1, u"A"}, {2, 3, u"B"}, {4, 5, u"C"}, {6, 7, u"D"}},
       {{0, 7, u"A B C D"}}},
      // Edits that do not rebuild the corrected text.
      {u"Hello world", u"Hello, world", {{5, 5, u";"}}, {{0, 11, u"Hello, world"}}},
      // Edits outside the original, or reversed, never reach the text.
      {u"Hello world", u"Hello, world", {{50, 60, u","}}, {{0, 11, u"Hello, world"}}},
      {u"Hello world", u"Hello, world", {{6, 5, u","}}, {{0, 11, u"Hello, world"}}},
      {u"Hello world", u"Hello, world", {{-1, 0, u","}}, {{0, 11, u"Hello, world"}}},
      // Pure insertions are widened by the character before them, or at 0 by the one after.
      {u"Hello world", u"Hello, world", {{5, 5, u","}}, {{4, 5, u"o,"}}},
      {u"world", u"The world", {{0, 0, u"The "}}, {{0, 1, u"The w"}}},
      {u"hi \U0001F600 there", u"hi \U0001F600! there", {{5, 5, u"!"}}, {{3, 5, u"\U0001F600!"}}},
      {u"\U0001F600 hi", u">\U0001F600 hi", {{0, 0, u">"}}, {{0, 2, u">\U0001F600"}}},
      // Several edits come back start descending; replacements stay as they are.
      {u"I has a apple", u"I have an apple.",
       {{2, 5, u"have"}, {6, 7, u"an"}, {13, 13, u"."}},
       {{12, 13, u"e."}, {6, 7, u"an"}, {2, 5, u"have"}}},
      // An insertion at the start of a replacement: the widened insertion ends where the replacement
      // begins.
      {u"ab cd", u"ab!-cd", {{2, 3, u"-"}, {2, 2, u"!"}}, {{2, 3, u"-"}, {1, 2, u"b!"}}},
      // Widened insertions that would overlap fall back to the whole text.
      {u"ab", u"a-b!", {{1, 1, u"-"}, {2, 2, u"!"}}, {{1, 2, u"b!"}, {0, 1, u"a-"}}},
      {u"ab", NorvInPlaceEdit::apply({{1, 1, u"x"}, {1, 1, u"y"}}, u"ab"), {{1, 1, u"x"}, {1, 1, u"y"}},
       {{0, 2, NorvInPlaceEdit::apply({{1, 1, u"x"}, {1, 1, u"y"}}, u"ab")}}},
      // An insertion inside a character (between a letter and its combining mark) retypes only the
      // part before it.
      {u"e\u0301x", u"e-\u0301x", {{1, 1, u"-"}}, {{0, 1, u"e-"}}},
  };
  for (const auto& c : cases) {
    auto got = NorvLiveDiff::patches(c.original, c.corrected, c.edits);
    EXPECT_EQ(got, c.expected) << toUtf8(c.original) << " -> " << toUtf8(c.corrected);
    // Applied one after another from the first, the patches give the corrected text.
    if (!c.original.empty()) {
      std::u16string text = c.original;
      for (const auto& p : got) text.replace(p.start, p.end - p.start, p.text);
      EXPECT_EQ(text, c.corrected) << toUtf8(c.original);
    }
  }
}

TEST(LiveDiffEdits, HunksAndChangedRanges) {
  EXPECT_TRUE(NorvLiveDiff::edits(u"same text", u"same text").empty());
  EXPECT_EQ(NorvLiveDiff::edits(u"I has a apple", u"I have an apple."),
            (std::vector<NorvTextEdit>{{2, 5, u"have"}, {6, 7, u"an"}, {13, 13, u"."}}));
  EXPECT_EQ(NorvLiveDiff::edits(u"a  b", u"a b"), (std::vector<NorvTextEdit>{{1, 3, u" "}}));

  EXPECT_TRUE(NorvLiveDiff::changedRanges(u"same", u"same").empty());
  EXPECT_TRUE(NorvLiveDiff::changedRanges(u"a b", u"a  b").empty());
  // "have" and "an" are separated by a matched space: one range; the full stop follows "apple".
  EXPECT_EQ(NorvLiveDiff::changedRanges(u"I has a apple", u"I have an apple."),
            (std::vector<NorvTextRange>{{2, 7}, {15, 1}}));
  EXPECT_EQ(NorvLiveDiff::changedRanges(u"", u"New words here"), (std::vector<NorvTextRange>{{0, 14}}));
}

}  // namespace
}  // namespace norv
