// Link spans, in bytes and in the UTF-16 units of a field's text.
#include <gtest/gtest.h>

#include "core/link_scanner.h"

namespace norv {
namespace {

TEST(LinkScanner, SpansTable) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<LinkSpan> spans;  // UTF-16 units
  };
  const Case cases[] = {
      {"scheme link, closing punctuation left out", u"See https://example.com/a.", {{4, 25}}},
      {"e-mail address and bare domain", u"jo@example.org or example.com", {{0, 14}, {18, 29}}},
      {"a scheme right before an address belongs to it, inside a markdown link too",
       u"[the list](mailto:list@example.org) or MAILTO:jo@example.org.", {{11, 34}, {39, 60}}},
      {"an unknown scheme before an address makes no link", u"Contact:jo@example.org", {}},
      {"non-ASCII before the link counts one unit each", u"caf\u00E9 \U0001F600 www.example.org", {{8, 23}}},
      {"non-ASCII ends a run", u"https://example.com\u00E9x", {{0, 19}}},
      {"the same link twice is found twice", u"a.io a.io", {{0, 4}, {5, 9}}},
      {"no link", u"version 1.2.3, notes.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findLinks(linkScanBytes(c.text)), c.spans);
  }
}

TEST(LinkScanner, OneRun) {
  EXPECT_EQ(linkInRun("(https://example.com/x),"), (LinkSpan{1, 22}));
  EXPECT_FALSE(linkInRun("notes.txt"));
  EXPECT_TRUE(isLinkChar('/'));
  EXPECT_FALSE(isLinkChar('"'));
  EXPECT_FALSE(isLinkChar('\x7f'));
}

}  // namespace
}  // namespace norv
