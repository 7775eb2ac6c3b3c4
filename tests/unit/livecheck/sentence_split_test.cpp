// Cutting field text into trimmed sentences, and counting words.
#include <gtest/gtest.h>

#include "livecheck/sentence_split.h"

namespace norv::livecheck {
namespace {

TEST(SentenceSplit, ClearCutTexts) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<NorvLiveSentence> sentences;
  };
  const Case cases[] = {
      {"empty text", u"", {}},
      {"only white space and line breaks", u"  \n\t \r\n ", {}},
      {"one sentence, no final stop", u"Hello world", {{{0, 11}, u"Hello world"}}},
      {"two sentences, the space between trimmed", u"Teh cat sat. It was red.",
       {{{0, 12}, u"Teh cat sat."}, {{13, 11}, u"It was red."}}},
      {"leading blank lines", u"\n\n  First one. Second?",
       {{{4, 10}, u"First one."}, {{15, 7}, u"Second?"}}},
      {"question and exclamation", u"Why? Because! Fine.",
       {{{0, 4}, u"Why?"}, {{5, 8}, u"Because!"}, {{14, 5}, u"Fine."}}},
      {"paragraph break ends a sentence without a stop", u"No stop here\n\nNext line.",
       {{{0, 12}, u"No stop here"}, {{14, 10}, u"Next line."}}},
      // Offsets count UTF-16 units: the emoji is two.
      {"surrogate pair before the second sentence", u"I like \U0001F600. Yes.",
       {{{0, 10}, u"I like \U0001F600."}, {{11, 4}, u"Yes."}}},
      {"same sentence twice keeps both ranges", u"Go now. Go now.",
       {{{0, 7}, u"Go now."}, {{8, 7}, u"Go now."}}},
      // The sentence rules alone end a sentence after "faq?" and "#!".
      {"no sentence ends inside a link", u"Read https://x.com/faq?q=a now. See https://x.com/#!/b! Yes.",
       {{{0, 31}, u"Read https://x.com/faq?q=a now."}, {{32, 23}, u"See https://x.com/#!/b!"}, {{56, 4}, u"Yes."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentenceRanges(c.text), c.sentences);
  }
}

TEST(SentenceSplit, RangesCoverExactlyTheTrimmedText) {
  const std::u16string text = u"  One two.\n\n Three four five?   Six\u2026 \u00A0Seven. ";
  for (const NorvLiveSentence& s : sentenceRanges(text)) {
    ASSERT_FALSE(s.text.empty());
    EXPECT_EQ(text.substr(s.range.location, s.range.length), s.text);
  }
}

TEST(SentenceSplit, OnePieceStep) {
  std::vector<NorvLiveSentence> out;
  appendSentence(std::u16string_view(u"  Hello world.  "), 10, out);
  appendSentence(std::u16string_view(u" \n \t"), 30, out);
  appendSentence(std::nullopt, 40, out);
  EXPECT_EQ(out, (std::vector<NorvLiveSentence>{{{12, 12}, u"Hello world."}}));
}

TEST(SentenceSplit, WordCount) {
  struct Case {
    std::u16string text;
    std::size_t words;
  };
  const Case cases[] = {
      {u"", 0},          {u"   ", 0},           {u"one", 1},
      {u"  one  two ", 2}, {u"a\nb\tc\u00A0d", 4}, {u"it's \U0001F600 ok", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(wordCount(c.text), c.words) << std::string(c.text.begin(), c.text.end());
}

}  // namespace
}  // namespace norv::livecheck
