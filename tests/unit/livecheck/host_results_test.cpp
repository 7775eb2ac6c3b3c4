// Reading the host's suggestion and readability entries: offsets checked before they become
// integers, wrong types dropped, kinds mapped, and large lists taken whole.
#include "livecheck/host_results.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/text.h"

namespace norv::livecheck {
namespace {

// "We will meat them." is 18 UTF-16 units; "meat" is 8..12.
const std::u16string kMeatSentence = u"We will meat them.";

TEST(HostResults, SuggestionEntries) {
  struct Row {
    const char* what;
    Json entry;
    std::optional<std::pair<std::int64_t, std::int64_t>> span;  // none: dropped
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Row> rows = {
      {"plain", {{"start", 8}, {"end", 12}, {"replacement", "meet"}}, {{8, 12}}},
      {"whole sentence", {{"start", 0}, {"end", 18}, {"replacement", "x"}}, {{0, 18}}},
      {"fractions cut toward zero", {{"start", 8.9}, {"end", 12.99}, {"replacement", "meet"}}, {{8, 12}}},
      {"a small negative start cut to zero", {{"start", -0.5}, {"end", 2}, {"replacement", "x"}}, {{0, 2}}},
      {"empty span", {{"start", 5}, {"end", 5}, {"replacement", "x"}}, std::nullopt},
      {"end past the sentence", {{"start", 8}, {"end", 19}, {"replacement", "x"}}, std::nullopt},
      {"negative start", {{"start", -1}, {"end", 4}, {"replacement", "x"}}, std::nullopt},
      {"reversed", {{"start", 12}, {"end", 8}, {"replacement", "x"}}, std::nullopt},
      {"huge end", {{"start", 0}, {"end", 1e300}, {"replacement", "x"}}, std::nullopt},
      {"infinite end", {{"start", 0}, {"end", inf}, {"replacement", "x"}}, std::nullopt},
      {"beyond 64 bits", {{"start", 0}, {"end", 18446744073709551615ull}, {"replacement", "x"}}, std::nullopt},
      {"lowest 64-bit start", {{"start", std::numeric_limits<std::int64_t>::min()}, {"end", 4}, {"replacement", "x"}},
       std::nullopt},
      {"start as a string", {{"start", "8"}, {"end", 12}, {"replacement", "x"}}, std::nullopt},
      {"end as a boolean", {{"start", 0}, {"end", true}, {"replacement", "x"}}, std::nullopt},
      {"start missing", {{"end", 12}, {"replacement", "x"}}, std::nullopt},
      {"start null", {{"start", nullptr}, {"end", 12}, {"replacement", "x"}}, std::nullopt},
      {"replacement missing", {{"start", 8}, {"end", 12}}, std::nullopt},
      {"replacement a number", {{"start", 8}, {"end", 12}, {"replacement", 4}}, std::nullopt},
      {"not an object", Json::array({8, 12, "meet"}), std::nullopt},
  };
  for (const auto& row : rows) {
    auto finding = suggestionFinding(row.entry, kMeatSentence);
    ASSERT_EQ(finding.has_value(), row.span.has_value()) << row.what;
    if (!finding) continue;
    EXPECT_EQ(finding->start, row.span->first) << row.what;
    EXPECT_EQ(finding->end, row.span->second) << row.what;
    EXPECT_EQ(finding->original, kMeatSentence.substr(finding->start, finding->end - finding->start)) << row.what;
    EXPECT_EQ(finding->source, "ai") << row.what;
  }
}

// A range with an edge inside the emoji takes the whole emoji, so a fix never leaves half of it.
TEST(HostResults, SpansTakeWholeCharacters) {
  const std::u16string sentence = u"I like \U0001F600 cake";  // the emoji is 7..9
  struct Row {
    std::int64_t start, end;
    std::pair<std::int64_t, std::int64_t> span;
  };
  for (const Row& row : {Row{8, 14, {7, 14}}, Row{0, 8, {0, 9}}, Row{8, 9, {7, 9}}, Row{7, 9, {7, 9}}}) {
    SCOPED_TRACE(testing::Message() << row.start << ".." << row.end);
    auto suggestion = suggestionFinding(Json{{"start", row.start}, {"end", row.end}, {"replacement", ""}}, sentence);
    auto highlight = highlightFinding(Json{{"start", row.start}, {"end", row.end}}, sentence);
    ASSERT_TRUE(suggestion && highlight);
    EXPECT_EQ(std::make_pair(suggestion->start, suggestion->end), row.span);
    EXPECT_EQ(std::make_pair(highlight->start, highlight->end), row.span);
    EXPECT_EQ(toUtf8(suggestion->original).find("\xEF\xBF\xBD"), std::string::npos);  // no lone half
  }
}

TEST(HostResults, SuggestionFieldsAndKinds) {
  auto f = suggestionFinding(Json{{"start", 8}, {"end", 12}, {"replacement", ""}, {"reason", "Word"}}, kMeatSentence);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (NorvLiveFinding{8, 12, u"meat", {u""}, "suggestion", u"Word", std::nullopt, "ai"}));
  f = suggestionFinding(Json{{"start", 8}, {"end", 12}, {"replacement", "meet"}, {"reason", ""}}, kMeatSentence);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->reason);  // an empty reason is none
  EXPECT_FALSE(f->category);

  const std::vector<std::pair<Json, std::string>> kinds = {
      {"spelling", "spelling"}, {"grammar", "grammar"},       {"punctuation", "grammar"}, {"Grammar", "suggestion"},
      {"style", "suggestion"},  {"", "suggestion"},           {3, "suggestion"},          {nullptr, "suggestion"},
  };
  for (const auto& [kind, expected] : kinds) {
    f = suggestionFinding(Json{{"start", 0}, {"end", 2}, {"replacement", "x"}, {"kind", kind}}, kMeatSentence);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, expected) << kind.dump();
  }
  EXPECT_EQ(findingKind(std::nullopt), "suggestion");
}

TEST(HostResults, HighlightEntries) {
  auto f = highlightFinding(Json{{"start", 3}, {"end", 7}}, kMeatSentence);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (NorvLiveFinding{3, 7, u"will", {}, "style", std::nullopt, std::nullopt, "readability"}));
  f = highlightFinding(Json{{"start", 3}, {"end", 7}, {"suggestion", ""}, {"reason", ""}, {"kind", "hard"}}, kMeatSentence);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (NorvLiveFinding{3, 7, u"will", {u""}, "style", u"", "hard", "readability"}));
  // Wrong types count as missing; the offsets follow the suggestion rules.
  f = highlightFinding(Json{{"start", 3}, {"end", 7}, {"suggestion", 1}, {"reason", false}, {"kind", {1}}}, kMeatSentence);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->suggestions.empty());
  EXPECT_FALSE(f->reason);
  EXPECT_FALSE(f->category);
  EXPECT_FALSE(highlightFinding(Json{{"start", 3}, {"end", 19}}, kMeatSentence));
  EXPECT_FALSE(highlightFinding(Json{{"start", 3}}, kMeatSentence));
}

TEST(HostResults, OffsetsAreUtf16Units) {
  const std::u16string sentence = u"\U0001F600 bad day.";  // the emoji is two units
  auto f = suggestionFinding(Json{{"start", 3}, {"end", 6}, {"replacement", "good"}}, sentence);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->original, u"bad");
}

TEST(HostResults, ListsCountOnlyWhenEveryElementIsAnObject) {
  const Json command{{"ok", {Json::object(), Json{{"a", 1}}}},
                     {"empty", Json::array()},
                     {"mixed", {Json::object(), 1}},
                     {"object", Json::object()},
                     {"text", "[]"}};
  EXPECT_TRUE(objectArray(command, "ok"));
  EXPECT_TRUE(objectArray(command, "empty"));
  EXPECT_FALSE(objectArray(command, "mixed"));
  EXPECT_FALSE(objectArray(command, "object"));
  EXPECT_FALSE(objectArray(command, "text"));
  EXPECT_FALSE(objectArray(command, "missing"));
  EXPECT_TRUE(suggestionFindings(nullptr, kMeatSentence).empty());
}

TEST(HostResults, AHugeListKeepsItsGoodEntriesInOrder) {
  Json list = Json::array();
  for (int i = 0; i < 30000; ++i) {
    if (i % 3 == 0) list.push_back(Json{{"start", i % 18}, {"end", i % 18 + 1}, {"replacement", "x"}});
    else if (i % 3 == 1) list.push_back(Json{{"start", -i}, {"end", i}, {"replacement", "x"}});
    else list.push_back(Json{{"start", 0}, {"end", 1}});
  }
  auto findings = suggestionFindings(&list, kMeatSentence);
  ASSERT_EQ(findings.size(), 10000u);
  for (std::size_t k = 0; k < findings.size(); ++k) ASSERT_EQ(findings[k].start, static_cast<std::int64_t>(3 * k % 18));
}

}  // namespace
}  // namespace norv::livecheck
