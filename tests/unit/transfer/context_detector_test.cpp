// The built-in link and address scanner on clear-cut texts.
#include <gtest/gtest.h>

#include "observer/norv_observer.h"
#include "transfer/context_detector.h"

namespace norv {
namespace {

TEST(ContextDetector, LinksTable) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {"scheme link, sentence dot trimmed", "See https://example.com/docs.", {"https://example.com/docs"}},
      {"same link twice is one", "https://a.example.com/x and https://a.example.com/x", {"https://a.example.com/x"}},
      {"order of first appearance", "ftp://files.example.net/pub then http://b.example.org",
       {"ftp://files.example.net/pub", "http://b.example.org"}},
      {"balanced parenthesis kept, unbalanced dropped", "(see https://en.example.org/wiki/A_(b))",
       {"https://en.example.org/wiki/A_(b)"}},
      {"www host with path", "go to www.example.org/path?q=1, then", {"www.example.org/path?q=1"}},
      {"bare domain with known ending", "visit example.com today", {"example.com"}},
      {"bare domain with port and path", "on example.dev:8080/api!", {"example.dev:8080/api"}},
      {"e-mail address", "write to jane.doe@example.co.uk.", {"jane.doe@example.co.uk"}},
      {"written exactly as in the text", "HTTPS://Example.COM/A", {"HTTPS://Example.COM/A"}},
      {"link after emoji and combining marks at the end",
       "caf\xC3\xA9 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD e\xCC\x81 https://example.com/x", {"https://example.com/x"}},
      {"file name is no link", "open notes.txt and e.g. this", {}},
      {"version number is no link", "version 1.2.3 is out", {}},
      {"unknown scheme is no link", "javascript://alert and mailto: alone", {}},
      {"scheme without host is no link", "https:// nothing", {}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(builtInContextDetector().detect(c.text).links, c.links);
  }
}

TEST(ContextDetector, AddressTable) {
  struct Case {
    const char* name;
    const char* text;
    const char* address;
  };
  const Case cases[] = {
      {"one line", "Ship to 350 Fifth Avenue, New York, NY 10118 please.", "350 Fifth Avenue, New York, NY 10118"},
      {"two lines", "Office:\n1 Infinite Loop\nCupertino, CA 95014\nThanks", "1 Infinite Loop\nCupertino, CA 95014"},
      {"direction, unit and ZIP+4", "At 1600 Pennsylvania Ave NW, Suite 200, Washington, DC 20500-0003.",
       "1600 Pennsylvania Ave NW, Suite 200, Washington, DC 20500-0003"},
      {"the last of two wins", "12 Oak St, Springfield, IL 62701 or 48 Elm Road, Austin, TX 73301",
       "48 Elm Road, Austin, TX 73301"},
      {"no ZIP code", "meet at 12 Oak Street, Springfield", ""},
      {"no street type", "we sold 300 Red Apples, Boston, MA 02101", ""},
      {"unknown state", "12 Oak St, Springfield, XX 62701", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(builtInContextDetector().detect(c.text).address, c.address);
  }
}

// The observer's view: empty text gives nothing; links and address together.
TEST(ContextDetector, ObserverExtraction) {
  auto both = NorvObserver::extractURLsAndAddress("Docs at https://example.com/docs; office 9 Main St, Dover, DE 19901");
  EXPECT_EQ(both.urls, std::vector<std::string>{"https://example.com/docs"});
  EXPECT_EQ(both.address, "9 Main St, Dover, DE 19901");
  auto none = NorvObserver::extractURLsAndAddress("");
  EXPECT_TRUE(none.urls.empty());
  EXPECT_EQ(none.address, "");
}

}  // namespace
}  // namespace norv
