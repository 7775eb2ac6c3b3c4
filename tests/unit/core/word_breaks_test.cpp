// Word boundaries: the ASCII fast path cuts the words ICU cuts.
#include <gtest/gtest.h>

#include <random>

#include "core/text.h"
#include "core/word_breaks.h"

namespace norv {
namespace {

std::string describe(std::u16string_view text, const std::vector<WordSpan>& spans) {
  std::string out;
  for (const WordSpan& s : spans)
    out += "[" + toUtf8(text.substr(s.begin, s.end - s.begin)) + (s.kind == WordKind::Number ? "]# " : "] ");
  return out;
}

TEST(WordBreaks, FastPathCutsTheWordsIcuCuts) {
  const std::u16string cases[] = {
      u"Teh cat sat on teh mat.",
      u"don't 'tis rock'n'roll it's. a' a''b a'b'c",
      u"e.g. i.e., U.S.A. a.b.c a..b a.1 1.a a.1b 1.2.3a v2.0",
      u"3.14 1,000.5 12,34 1;2 a;b a,b 1'2 1'a a'1 12:30 a:b",
      u"well-known a--b -x x- co-op",
      u"time_t NON_ROOT_USERNAME _init init_ __ ___ _ a_ 1_ _1 __1 a1_ x86_64 1__a a_'b a._b _._ 1_.2",
      u"https://example.com/faq?q=recieve now, mailto:jo@example.org and sys.path/setup.py",
      u"@everyone @here user@host a@1 1@a @@a x@ @_ _@",
      u"abc123 123abc i18n A1. ab12 12ab",
      u"tabs\tand\nlines\r\nand\vfeeds\fend",
      u"#tag $5 100% a&b <p> {x} [JSON](./doc/hooks.md) ~/.bashrc a|b a\\b a^b a`b",
      u"",
      u"   ",
      u"...",
  };
  for (const std::u16string& text : cases) {
    const std::vector<WordSpan> fast = wordSpans(text);
    const std::vector<WordSpan> icu = wordSpans(text, WordScanner::Mode::IcuOnly);
    EXPECT_EQ(describe(text, fast), describe(text, icu));
    EXPECT_EQ(fast, icu) << toUtf8(text);
  }
}

// Mixed text: the pieces with other characters go to ICU, alone or in runs, and every offset stays
// an offset of the whole text.
TEST(WordBreaks, MixedTextCutsTheWordsIcuCuts) {
  const std::u16string cases[] = {
      u"\u201CIt\u2019s late,\u201D she said \u2014 don\u2019t wait.",
      u"Caf\u00E9 na\u00EFve fa\u00E7ade and plain words between",
      u"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440 and hello \u0434\u0440\u0443\u0433",
      u"\U0001F600 recieve it \U0001F600\U0001F600 ok",
      u"ex\u00ADample \u0301abc soft\u00AD",
      u"\u65E5\u672C\u8A9E\u306E\u6587 text",
      // A character after ASCII can join or extend the word before it: "a.\u00E9", a mark, a digit.
      u"x.\u00E9t\u00E9 a.\u0301b abc\u0301 def 1.\u0663 it'\u00E9 end\u00AD. ok.\u2019s ab\u200Dcd",
  };
  for (const std::u16string& text : cases) {
    EXPECT_EQ(describe(text, wordSpans(text)), describe(text, wordSpans(text, WordScanner::Mode::IcuOnly)));
  }
}

// Random texts over the characters where the rules differ: both ways cut the same words (no
// white space outside ASCII, where they differ on purpose).
TEST(WordBreaks, RandomTextsCutAlike) {
  const std::u16string alphabet =
      u"aZ@09._',;:-/ \t\n?!#\u00E9\u0301\u00AD\u2019\u2018\u02BC\u200D\u0663\u4E2D\u30AB\"\u05D0\uFF0E\uFE0F";
  // Halves of a regional indicator, so pairs and lone surrogates both occur.
  const std::u16string withSurrogates = alphabet + char16_t(0xD83C) + char16_t(0xDDE6);
  std::mt19937 random(22);
  std::uniform_int_distribution<std::size_t> pick(0, withSurrogates.size() - 1), length(0, 24);
  for (int round = 0; round < 20000; ++round) {
    std::u16string text;
    for (std::size_t n = length(random); n > 0; --n) text.push_back(withSurrogates[pick(random)]);
    ASSERT_EQ(describe(text, wordSpans(text)), describe(text, wordSpans(text, WordScanner::Mode::IcuOnly)))
        << toUtf8(text);
  }
}

TEST(WordBreaks, EveryWhiteSpaceSeparatesWords) {
  // ICU alone keeps a word across U+202F.
  const std::u16string text = u"one\u202Ftwo three\u00A0four five\u2007six se\u00ADven";
  EXPECT_EQ(describe(text, wordSpans(text)), "[one] [two] [three] [four] [five] [six] [se\u00ADven] ");
}

TEST(WordBreaks, WordsFromAnOffset) {
  const std::u16string text = u"alpha be\u00E9ta gamma delta";
  auto from = [&](std::size_t offset) {
    WordScanner scanner(text, offset);
    std::optional<WordSpan> word = scanner.next();
    return word ? toUtf8(text.substr(word->begin, word->end - word->begin)) : std::string("-");
  };
  EXPECT_EQ(from(0), "alpha");
  EXPECT_EQ(from(2), "be\u00E9ta");  // a word that begins before the offset is not reported
  EXPECT_EQ(from(6), "be\u00E9ta");
  EXPECT_EQ(from(7), "gamma");
  EXPECT_EQ(from(18), "delta");
  EXPECT_EQ(from(19), "-");
  EXPECT_EQ(from(99), "-");
}

}  // namespace
}  // namespace norv
