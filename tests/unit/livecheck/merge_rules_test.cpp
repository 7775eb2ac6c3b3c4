// The merge of cached findings into issues: precedence, overlaps, ignored findings, earlier host
// results, read-only ranges.
#include <gtest/gtest.h>

#include "core/text.h"
#include "livecheck/merge_rules.h"

namespace norv::livecheck {
namespace {

using Strings = std::vector<std::u16string>;

NorvLiveFinding finding(std::int64_t start, std::int64_t end, std::u16string original, std::string kind,
                        Strings suggestions, std::optional<std::string> source) {
  return {start, end, std::move(original), std::move(suggestions), std::move(kind), std::nullopt, std::nullopt,
          std::move(source)};
}
NorvLiveFinding spell(std::int64_t s, std::int64_t e, std::u16string o, Strings g = {}) {
  return finding(s, e, std::move(o), "spelling", std::move(g), "spellchecker");
}
NorvLiveFinding gram(std::int64_t s, std::int64_t e, std::u16string o, Strings g = {}) {
  return finding(s, e, std::move(o), "grammar", std::move(g), "apple");
}
NorvLiveFinding host(std::string kind, std::int64_t s, std::int64_t e, std::u16string o, Strings g = {}) {
  return finding(s, e, std::move(o), std::move(kind), std::move(g), "ai");
}
NorvLiveFinding styleFinding(std::int64_t s, std::int64_t e, std::u16string o) {
  NorvLiveFinding f = finding(s, e, std::move(o), "style", {}, "readability");
  f.category = "passive";
  return f;
}

// One sentence at offset 0 unless a test adds more.
//                       0    5    10   15   20
const std::u16string kSentence = u"Their going too teh park";

struct World {
  std::u16string text = kSentence;
  std::vector<NorvLiveSentence> sentences{{{0, static_cast<std::int64_t>(kSentence.size())}, kSentence}};
  FindingCache grammar, spelling, suggested, style;
  bool serverCheck = false;
  bool localCheck = true;
  std::set<std::string> ignored;
  std::vector<NorvLiveIssue> previous;
  std::vector<NorvTextRange> locked;

  std::vector<NorvLiveIssue> merge() const {
    return rebuildIssues({sentences, grammar, spelling, suggested, style, serverCheck, localCheck, ignored, previous,
                          text, locked});
  }
  // Each issue as "id [suggestions] source".
  std::vector<std::string> mergedIDs() const {
    std::vector<std::string> out;
    for (const NorvLiveIssue& issue : merge()) {
      std::string line = issue.id + " [";
      for (std::size_t i = 0; i < issue.suggestions.size(); ++i) line += (i ? "," : "") + toUtf8(issue.suggestions[i]);
      out.push_back(line + "] " + issue.source.value_or("-"));
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST(IssueMerge, GrammarAtTheSpellingRangeBecomesSpelling) {
  World w;
  NorvLiveFinding g = gram(6, 11, u"going", {u"gone", u"goes"});
  g.reason = u"tense";
  g.category = "verb";
  w.grammar[kSentence] = {g};
  w.spelling[kSentence] = {spell(6, 11, u"going", {u"goes", u"gong", u"gain"})};
  std::vector<NorvLiveIssue> issues = w.merge();
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0], (NorvLiveIssue{"spelling:6:going", 6, 11, u"going", {u"gone", u"goes", u"gong"}, "spelling",
                                      u"tense", "verb", "spellchecker"}));
}

TEST(IssueMerge, PrecedenceAndOverlapTable) {
  struct Case {
    const char* name;
    World world;
    Lines issues;
  };
  std::vector<Case> cases;
  {
    World w;
    w.grammar[kSentence] = {gram(8, 15, u"ing too", {u"x"})};
    w.spelling[kSentence] = {spell(6, 11, u"going")};
    cases.push_back({"grammar wins over an overlapping spelling finding", w, {"grammar:8:ing too [x] apple"}});
  }
  {
    World w;
    w.spelling[kSentence] = {spell(6, 11, u"going"), spell(11, 15, u" too")};
    cases.push_back({"touching findings both stay", w, {"spelling:6:going [] spellchecker",
                                                        "spelling:11: too [] spellchecker"}});
  }
  {
    World w;
    w.spelling[kSentence] = {spell(16, 19, u"teh", {u"the", u"tea", u"ten", u"Ted", u"tech"})};
    cases.push_back({"at most three suggestions", w, {"spelling:16:teh [the,tea,ten] spellchecker"}});
  }
  {
    World w;
    w.serverCheck = true;
    w.spelling[kSentence] = {spell(16, 19, u"teh")};
    w.suggested[kSentence] = {};
    cases.push_back({"server check with an empty host answer hides local findings", w, {}});
  }
  {
    World w;
    w.serverCheck = true;
    w.spelling[kSentence] = {spell(16, 19, u"teh")};
    w.suggested[kSentence] = {host("grammar", 0, 5, u"Their", {u"They're"}), host("suggestion", 20, 24, u"park")};
    cases.push_back({"server check with a host answer: host findings, then suggestions", w,
                     {"grammar:0:Their [They're] ai", "suggestion:20:park [] ai"}});
  }
  {
    World w;
    w.serverCheck = true;
    w.spelling[kSentence] = {spell(16, 19, u"teh")};
    cases.push_back({"server check before the host answered: local findings", w, {"spelling:16:teh [] spellchecker"}});
  }
  {
    World w;
    w.localCheck = false;
    w.grammar[kSentence] = {gram(0, 5, u"Their")};
    w.spelling[kSentence] = {spell(16, 19, u"teh")};
    w.suggested[kSentence] = {host("grammar", 6, 11, u"going"), host("suggestion", 20, 24, u"park")};
    cases.push_back({"no local check, no server check: only host suggestions count", w,
                     {"suggestion:20:park [] ai"}});
  }
  {
    World w;
    w.spelling[kSentence] = {spell(16, 19, u"teh")};
    w.suggested[kSentence] = {host("suggestion", 12, 19, u"too teh"), host("suggestion", 20, 24, u"park"),
                              host("suggestion", 21, 23, u"ar")};
    w.style[kSentence] = {styleFinding(12, 15, u"too")};
    cases.push_back({"suggestion over a spelling finding dropped; extras not compared with each other; a style "
                     "overlapping only the dropped suggestion stays",
                     w,
                     {"style:12:too [] readability", "spelling:16:teh [] spellchecker", "suggestion:20:park [] ai",
                      "suggestion:21:ar [] ai"}});
  }
  {
    World w;
    w.suggested[kSentence] = {host("suggestion", 20, 24, u"park")};
    w.style[kSentence] = {styleFinding(21, 24, u"ark"), styleFinding(0, 5, u"Their"), styleFinding(1, 3, u"he")};
    cases.push_back({"a style under a suggestion dropped; styles not compared with each other", w,
                     {"style:0:Their [] readability", "style:1:he [] readability", "suggestion:20:park [] ai"}});
  }
  {
    World w;
    w.serverCheck = true;
    w.suggested[kSentence] = {host("grammar", 0, 5, u"Their", {u"They're"}), host("suggestion", 20, 24, u"park", {u"yard"}),
                              host("grammar", 0, 5, u"Their", {u"There"}), host("suggestion", 20, 24, u"park", {u"lot"}),
                              host("suggestion", 20, 24, u"park", {u"yard"})};
    w.style[kSentence] = {styleFinding(6, 11, u"going"), styleFinding(6, 11, u"going")};
    w.style[kSentence][1].suggestions = {u"heading"};
    cases.push_back({"host findings and styles on one span fold into one issue, replacements in answer order", w,
                     {"grammar:0:Their [They're,There] ai", "style:6:going [heading] readability",
                      "suggestion:20:park [yard,lot] ai"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.world.mergedIDs(), c.issues);
  }
}

TEST(IssueMerge, IgnoredSignaturesTable) {
  struct Case {
    const char* name;
    std::string ignored;
    Lines issues;
  };
  const Case cases[] = {
      {"spelling is ignored by its lower-cased word", "spelling|teh", {"grammar:0:Their [They're,There] apple"}},
      {"grammar by kind, original and first suggestion", "grammar|Their|They're", {"spelling:16:TEH [] spellchecker"}},
      {"another first suggestion is another signature", "grammar|Their|There",
       {"grammar:0:Their [They're,There] apple", "spelling:16:TEH [] spellchecker"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.text = u"Their going too TEH park";
    w.sentences[0].text = w.text;
    w.grammar[w.text] = {gram(0, 5, u"Their", {u"They're", u"There"})};
    w.spelling[w.text] = {spell(16, 19, u"TEH")};
    w.ignored = {c.ignored};
    EXPECT_EQ(w.mergedIDs(), c.issues);
  }
}

TEST(IssueMerge, IgnoredHostFindingStaysAwayWhenTheHostSendsItAgain) {
  World w;
  w.serverCheck = true;
  w.ignored = {"grammar|Their|They're"};
  w.suggested[kSentence] = {host("grammar", 0, 5, u"Their", {u"They're"})};
  EXPECT_EQ(w.mergedIDs(), Lines{});
  // And an earlier issue of it is not kept while the sentence waits for an answer.
  w.suggested.clear();
  w.previous = {{"grammar:0:Their", 0, 5, u"Their", {u"They're"}, "grammar", std::nullopt, std::nullopt, "ai"}};
  EXPECT_EQ(w.mergedIDs(), Lines{});
}

TEST(IssueMerge, EarlierHostResultsTable) {
  const NorvLiveIssue oldHost{"grammar:0:Their", 0, 5, u"Their", {u"They're"}, "grammar", std::nullopt, std::nullopt,
                              "ai"};
  const NorvLiveIssue oldStyle{"style:20:park", 20, 24, u"park", {}, "style", std::nullopt, "passive", "readability"};
  struct Case {
    const char* name;
    bool serverCheck;
    std::u16string text;  // the edited field text (one sentence)
    bool hostAnswered, styleAnswered;
    Lines issues;
  };
  const Case cases[] = {
      {"server check, edited sentence not answered yet: both kept", true, u"Their going too the park", false, false,
       {"grammar:0:Their [They're] ai", "style:20:park [] readability"}},
      {"the words under them edited: both dropped", true, u"There going too the pork", false, false, {}},
      {"fresh answers replace them", true, u"Their going too the park", true, true, {}},
      {"suggestion mode without server check: the host issue is not kept", false, u"Their going too the park", false,
       false, {"style:20:park [] readability"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.serverCheck = c.serverCheck;
    w.text = c.text;
    w.sentences = {{{0, static_cast<std::int64_t>(c.text.size())}, c.text}};
    if (c.hostAnswered) w.suggested[c.text] = {};
    if (c.styleAnswered) w.style[c.text] = {};
    w.previous = {oldHost, oldStyle};
    EXPECT_EQ(w.mergedIDs(), c.issues);
  }
}

TEST(IssueMerge, KeptHostIssueYieldsToAFreshIssueItOverlaps) {
  World w;
  w.serverCheck = true;
  w.spelling[kSentence] = {spell(1, 3, u"he")};
  w.previous = {{"grammar:0:Their", 0, 5, u"Their", {}, "grammar", std::nullopt, std::nullopt, "ai"}};
  EXPECT_EQ(w.mergedIDs(), Lines{"spelling:1:he [] spellchecker"});
}

TEST(IssueMerge, ReadOnlyRangesTable) {
  struct Case {
    const char* name;
    std::vector<NorvTextRange> locked;
    Lines issues;
  };
  const Case cases[] = {
      {"native field: nothing locked", {}, {"spelling:6:going [] spellchecker", "spelling:16:teh [] spellchecker"}},
      {"a stretch sharing one unit drops the issue", {{10, 3}}, {"spelling:16:teh [] spellchecker"}},
      {"a stretch ending where the issue begins keeps it", {{11, 5}},
       {"spelling:6:going [] spellchecker", "spelling:16:teh [] spellchecker"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.spelling[kSentence] = {spell(6, 11, u"going"), spell(16, 19, u"teh")};
    w.locked = c.locked;
    EXPECT_EQ(w.mergedIDs(), c.issues);
  }
}

TEST(IssueMerge, OffsetsAndIdsComeFromTheSentenceLocation) {
  World w;
  w.text = u"Intro here. Go teh way. Go teh way.";
  const std::u16string s = u"Go teh way.";
  w.sentences = {{{0, 11}, u"Intro here."}, {{12, 11}, s}, {{24, 11}, s}};
  w.spelling[s] = {spell(3, 6, u"teh", {u"the"})};
  std::vector<NorvLiveIssue> issues = w.merge();
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].id, "spelling:15:teh");
  EXPECT_EQ(issues[1].id, "spelling:27:teh");
  EXPECT_EQ(std::make_pair(issues[1].start, issues[1].end), std::make_pair(std::int64_t{27}, std::int64_t{30}));
}

TEST(IssueMerge, SignatureTable) {
  EXPECT_EQ(signature("spelling", u"\u00C9COLE", std::u16string(u"x")), "spelling|\u00E9cole");
  EXPECT_EQ(signature("grammar", u"x", std::nullopt), "grammar|x|");
  EXPECT_EQ(signature("style", u"a|b", std::u16string(u"")), "style|a|b|");
  EXPECT_EQ(issueID("grammar", 12, u"their"), "grammar:12:their");
}

}  // namespace
}  // namespace norv::livecheck
