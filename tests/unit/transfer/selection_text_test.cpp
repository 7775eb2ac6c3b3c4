// Tables for the text rules of selection capture: content, trimming, the citation Books appends,
// right-to-left text and which applications count as browsers.
#include <gtest/gtest.h>

#include "observer/norv_observer.h"

namespace norv {
namespace {

TEST(SelectionText, HasContent) {
  struct Case {
    const char* name;
    const char* text;
    bool content;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"blanks and line breaks", " \t\r\n\v\f", false},
      {"no-break space", "\u00A0", false},
      {"zero-width space, joiners, byte-order mark", "\u200B\u200C\u200D\uFEFF", false},
      {"mixed invisible", " \u00A0\u200B\n\uFEFF ", false},
      {"ideographic space, line and paragraph separators, next line", "\u3000\u2028\u2029\u0085", false},
      {"narrow no-break and figure space", "\u202F\u2007", false},
      {"word joiner is not removed", "\u2060", true},
      {"soft hyphen", "\u00AD", true},
      {"unit separator is not white space", "\u001F", true},
      {"one letter among invisibles", "\u200B a \u00A0", true},
      {"emoji", "\U0001F600", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NorvObserver::hasContent(c.text), c.content);
  }
}

TEST(SelectionText, Cleaned) {
  struct Case {
    const char* text;
    const char* cleaned;
  };
  const Case cases[] = {
      {" \n\tword \r\n", "word"},
      {"\u00A0a\u00A0b\u00A0", "a\u00A0b"},  // edge no-break spaces go, the inner one stays
      {"\u3000\u8A9E\u2029", "\u8A9E"},
      {"\u0085two  words\u000B", "two  words"},
      {"\u200Bword\u200B", "\u200Bword\u200B"},  // zero-width spaces are not white space
      {"line one\n\nline two", "line one\n\nline two"},
      {" \n ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NorvObserver::cleaned(c.text), c.cleaned);
  }
}

TEST(SelectionText, StripBooksCitation) {
  const std::string en = "\n\nExcerpt From\n";
  const std::string zh = "\n\n\u6458\u5f55\u6765\u81ea\n";
  const std::string citation = "Nineteen Eighty\nA. Writer\nThis material may be protected by copyright.";
  struct Case {
    const char* name;
    std::string text;
    std::string stripped;
  };
  const Case cases[] = {
      {"English marker", "It was a bright cold day." + en + citation, "It was a bright cold day."},
      {"Chinese marker", "\u4F60\u597D" + zh + citation, "\u4F60\u597D"},
      {"the last English marker", "a" + en + "b" + en + citation, "a" + en + "b"},
      {"Chinese wins over a later English marker", "a" + zh + "b" + en + citation, "a"},
      {"Chinese wins over an earlier English marker", "a" + en + "b" + zh + citation, "a" + en + "b"},
      {"the part before is not trimmed", "  sentence \n" + en + citation, "  sentence \n"},
      {"one line feed before the marker is not a marker", "a\nExcerpt From\n" + citation,
       "a\nExcerpt From\n" + citation},
      {"marker without its final line feed", "a\n\nExcerpt From", "a\n\nExcerpt From"},
      {"other case", "a\n\nexcerpt from\nb", "a\n\nexcerpt from\nb"},
      {"marker at the start", en + citation, ""},
      {"no marker", "plain text", "plain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NorvObserver::stripIBooksExcerpt(c.text), c.stripped);
  }
}

// Every range bound, and the neighbouring right-to-left blocks that are not in the list.
TEST(SelectionText, RightToLeftRanges) {
  struct Case {
    const char* text;
    bool rtl;
  };
  const Case cases[] = {
      {"\u058F", false}, {"\u0590", true},  {"\u05D0", true},  {"\u05FF", true},  {"\u0600", true},
      {"\u06FF", true},  {"\u0700", false}, {"\u074F", false}, {"\u0750", true},  {"\u077F", true},
      {"\u0780", false}, {"\u089F", false}, {"\u08A0", true},  {"\u08FF", true},  {"\u0900", false},
      {"\uFB4F", false}, {"\uFB50", true},  {"\uFDFF", true},  {"\uFE00", false}, {"\uFE6F", false},
      {"\uFE70", true},  {"\uFEFF", true},  {"\uFF00", false}, {"\U00010800", false},
      {"\U0001EE00", false},
      {"plain ascii", false},
      {"mixed \u0645\u0631\u062D\u0628\u0627 text", true},
      {"\U0001F600 then \u05E9", true},  // found after a surrogate pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NorvObserver::containsRTLCharacters(c.text), c.rtl);
  }
}

TEST(SelectionText, Browsers) {
  struct Case {
    const char* id;
    bool browser;
  };
  const Case cases[] = {
      {"com.google.Chrome", true},   {"com.microsoft.edgemac", true}, {"company.thebrowser.Browser", true},
      {"com.apple.Safari", true},    {"com.google.chrome", false},    {"com.apple.Safari ", false},
      {"com.apple.SafariTechnologyPreview", false},                   {"com.example.Browser", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(NorvObserver::isBrowser(c.id), c.browser);
  }
}

}  // namespace
}  // namespace norv
