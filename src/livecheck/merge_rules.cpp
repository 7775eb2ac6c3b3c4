#include "livecheck/merge_rules.h"

#include <algorithm>

#include "core/text.h"

namespace norv::livecheck {

namespace {

const std::vector<NorvLiveFinding>* entry(const FindingCache& cache, const std::u16string& sentence) {
  auto it = cache.find(sentence);
  return it == cache.end() ? nullptr : &it->second;
}

template <class Range>
bool overlapsAny(const NorvLiveFinding& finding, const Range& taken) {
  return std::any_of(taken.begin(), taken.end(), [&](const NorvLiveFinding& t) { return overlaps(finding, t); });
}

// Folds `f` into a finding of `list` with the same span and kind, its replacements appended in
// answer order: two answers for one span are one issue (one id), never two.
bool foldIntoSameSpan(std::vector<NorvLiveFinding>& list, const NorvLiveFinding& f) {
  auto same = std::find_if(list.begin(), list.end(), [&](const NorvLiveFinding& g) {
    return g.start == f.start && g.end == f.end && g.kind == f.kind;
  });
  if (same == list.end()) return false;
  for (const std::u16string& replacement : f.suggestions)
    if (std::find(same->suggestions.begin(), same->suggestions.end(), replacement) == same->suggestions.end())
      same->suggestions.push_back(replacement);
  return true;
}

std::optional<std::u16string> firstSuggestion(const std::vector<std::u16string>& suggestions) {
  if (suggestions.empty()) return std::nullopt;
  return suggestions.front();
}

}  // namespace

bool overlaps(const NorvLiveFinding& a, const NorvLiveFinding& b) { return a.start < b.end && b.start < a.end; }
bool overlaps(const NorvLiveIssue& a, const NorvLiveIssue& b) { return a.start < b.end && b.start < a.end; }

std::string signature(const std::string& kind, std::u16string_view original,
                      const std::optional<std::u16string>& suggestion) {
  if (kind == "spelling") return "spelling|" + toLowerUnicode(toUtf8(original));
  return kind + "|" + toUtf8(original) + "|" + (suggestion ? toUtf8(*suggestion) : std::string());
}

std::string issueID(const std::string& kind, std::int64_t start, std::u16string_view original) {
  return kind + ":" + std::to_string(start) + ":" + toUtf8(original);
}

std::vector<NorvLiveIssue> rebuildIssues(const MergeInput& in) {
  std::vector<NorvLiveIssue> result;
  for (const NorvLiveSentence& sentence : in.sentences) {
    const std::u16string& t = sentence.text;
    const std::int64_t location = sentence.range.location;
    const std::vector<NorvLiveFinding>* hostAnswer = entry(in.suggested, t);
    const bool hostCounts = in.serverCheck && hostAnswer;

    std::vector<NorvLiveFinding> taken;
    if (!hostCounts && in.localCheck) {
      if (const auto* grammar = entry(in.grammar, t))
        for (const NorvLiveFinding& f : *grammar)
          if (!overlapsAny(f, taken)) taken.push_back(f);
      if (const auto* spelling = entry(in.spelling, t)) {
        for (const NorvLiveFinding& f : *spelling) {
          auto same = std::find_if(taken.begin(), taken.end(),
                                   [&](const NorvLiveFinding& g) { return g.start == f.start && g.end == f.end; });
          if (same != taken.end()) {
            same->kind = "spelling";
            same->source = "spellchecker";
            for (const std::u16string& guess : f.suggestions)
              if (std::find(same->suggestions.begin(), same->suggestions.end(), guess) == same->suggestions.end())
                same->suggestions.push_back(guess);
          } else if (!overlapsAny(f, taken)) {
            taken.push_back(f);
          }
        }
      }
    }
    if (hostCounts)
      for (const NorvLiveFinding& f : *hostAnswer)
        if (f.kind != "suggestion" && !foldIntoSameSpan(taken, f) && !overlapsAny(f, taken)) taken.push_back(f);

    std::vector<NorvLiveFinding> extras;
    if (hostAnswer)
      for (const NorvLiveFinding& f : *hostAnswer)
        if (f.kind == "suggestion" && !overlapsAny(f, taken) && !foldIntoSameSpan(extras, f)) extras.push_back(f);

    const std::vector<NorvLiveFinding>* styleAnswer = entry(in.style, t);
    std::vector<NorvLiveFinding> styles;
    if (styleAnswer)
      for (const NorvLiveFinding& f : *styleAnswer)
        if (!overlapsAny(f, taken) && !overlapsAny(f, extras) && !foldIntoSameSpan(styles, f)) styles.push_back(f);

    auto add = [&](const NorvLiveFinding& f) {
      std::vector<std::u16string> suggestions(f.suggestions.begin(),
                                              f.suggestions.begin() + std::min<std::size_t>(f.suggestions.size(), 3));
      if (in.ignored.count(signature(f.kind, f.original, firstSuggestion(suggestions)))) return;
      const std::int64_t start = location + f.start;
      result.push_back({issueID(f.kind, start, f.original), start, location + f.end, f.original, std::move(suggestions),
                        f.kind, f.reason, f.category, f.source});
    };
    for (const auto* list : {&taken, &extras, &styles})
      for (const NorvLiveFinding& f : *list) add(f);

    // Earlier host results stay on screen until fresh ones arrive for the sentence.
    const bool keepHost = in.serverCheck && !hostAnswer;
    const bool keepReadability = !styleAnswer;
    if (keepHost || keepReadability) {
      const std::int64_t end = location + sentence.range.length;
      for (const NorvLiveIssue& old : in.previous) {
        if (old.start < location || old.end > end) continue;
        const bool readability = old.source == "readability" && keepReadability;
        const bool host = old.source == "ai" && keepHost;
        if (!readability && !host) continue;
        if (old.start < 0 || old.end > static_cast<std::int64_t>(in.text.size()) || old.start > old.end) continue;
        if (in.text.substr(old.start, old.end - old.start) != old.original) continue;
        if (in.ignored.count(signature(old.kind, old.original, firstSuggestion(old.suggestions)))) continue;
        if (std::any_of(result.begin(), result.end(), [&](const NorvLiveIssue& r) { return overlaps(old, r); }))
          continue;
        result.push_back(old);
      }
    }
  }

  dropLocked(result, in.lockedRanges);
  std::stable_sort(result.begin(), result.end(),
                   [](const NorvLiveIssue& a, const NorvLiveIssue& b) { return a.start < b.start; });
  return result;
}

void dropLocked(std::vector<NorvLiveIssue>& issues, const std::vector<NorvTextRange>& lockedRanges) {
  if (lockedRanges.empty()) return;
  std::erase_if(issues, [&](const NorvLiveIssue& issue) {
    return std::any_of(lockedRanges.begin(), lockedRanges.end(), [&](const NorvTextRange& locked) {
      return std::min(issue.end, locked.end()) - std::max(issue.start, locked.location) > 0;
    });
  });
}

}  // namespace norv::livecheck
