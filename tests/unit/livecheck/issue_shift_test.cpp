// Issues across an edit made between two checks.
#include <gtest/gtest.h>

#include "livecheck/issue_shift.h"

namespace norv::livecheck {
namespace {

NorvLiveIssue issue(std::int64_t start, std::int64_t end, std::u16string original) {
  return {"spelling:" + std::to_string(start), start, end, std::move(original), {}, "spelling", {}, {}, {}};
}

// Each row: old text, new text, issues before (start, end), what is left (start, end, id kept).
TEST(IssueShift, Table) {
  struct Case {
    const char* name;
    std::u16string oldText, newText;
    std::vector<NorvLiveIssue> before;
    std::vector<std::pair<std::int64_t, std::int64_t>> after;
  };
  const Case cases[] = {
      {"insertion where an issue begins drops it, earlier one stays", u"abc def", u"abc Xdef",
       {issue(0, 3, u"abc"), issue(4, 7, u"def")}, {{0, 3}}},
      {"replacement inside the first word", u"teh cat sat", u"the cat sat",
       {issue(0, 3, u"teh"), issue(8, 11, u"sat")}, {{8, 11}}},
      {"deleting two characters before an issue shifts it back", u"abcd teh", u"ab teh",
       {issue(5, 8, u"teh")}, {{3, 6}}},
      {"typing after the final marked word drops it", u"one tow", u"one tows",
       {issue(0, 3, u"one"), issue(4, 7, u"tow")}, {{0, 3}}},
      {"typing right after a word drops it (touching the change)", u"teh cat", u"tehx cat",
       {issue(0, 3, u"teh"), issue(4, 7, u"cat")}, {{5, 8}}},
      {"an issue ending one unit before the change stays", u"teh  cat", u"teh X cat",
       {issue(0, 3, u"teh")}, {{0, 3}}},
      {"insertion into a run of equal letters counts at the run's end", u"aaa bbb", u"aaaa bbb",
       {issue(4, 7, u"bbb")}, {{5, 8}}},
      {"typing inside an issue drops only that one", u"a teh b wrod c", u"a tXeh b wrod c",
       {issue(2, 5, u"teh"), issue(8, 12, u"wrod")}, {{9, 13}}},
      {"an emoji typed right before a word drops it", u"ok teh", u"ok \U0001F600teh",
       {issue(0, 2, u"ok"), issue(3, 6, u"teh")}, {{0, 2}}},
      {"an emoji and a space typed before a later word shift it by three", u"a b teh", u"a \U0001F600 b teh",
       {issue(4, 7, u"teh")}, {{7, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NorvLiveIssue> after = shiftIssues(c.before, c.oldText, c.newText);
    ASSERT_EQ(after.size(), c.after.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].start, c.after[i].first);
      EXPECT_EQ(after[i].end, c.after[i].second);
      EXPECT_EQ(c.newText.substr(after[i].start, after[i].end - after[i].start), after[i].original);
    }
  }
}

TEST(IssueShift, IdentityAndOtherFieldsSurviveTheShift) {
  NorvLiveIssue marked{"grammar:4:their", 4, 9, u"their", {u"there"}, "grammar", u"why", "agreement", "apple"};
  std::vector<NorvLiveIssue> after = shiftIssues({marked}, u"abc their x", u"abcde their x");
  ASSERT_EQ(after.size(), 1u);
  NorvLiveIssue expected = marked;
  expected.start = 6;
  expected.end = 11;
  EXPECT_EQ(after[0], expected);
}

TEST(IssueShift, NoIssuesNoWork) {
  EXPECT_TRUE(shiftIssues({}, u"anything", u"else").empty());
}

}  // namespace
}  // namespace norv::livecheck
