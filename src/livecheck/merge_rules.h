#pragma once
// The merge of all checkers' cached findings into the issue list of the field text: precedence,
// overlaps, ignored findings, earlier host results kept until fresh ones arrive, read-only ranges.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "livecheck/caches.h"
#include "livecheck/records.h"

namespace norv::livecheck {

// a.start < b.end and b.start < a.end: touching ranges do not overlap.
bool overlaps(const NorvLiveFinding& a, const NorvLiveFinding& b);
bool overlaps(const NorvLiveIssue& a, const NorvLiveIssue& b);

// "spelling|" and the lower-cased original for spelling; else kind "|" original "|" suggestion.
std::string signature(const std::string& kind, std::u16string_view original,
                      const std::optional<std::u16string>& suggestion);

// The issue id: kind ":" absolute start ":" original.
std::string issueID(const std::string& kind, std::int64_t start, std::u16string_view original);

struct MergeInput {
  const std::vector<NorvLiveSentence>& sentences;  // of `text`, in order
  const FindingCache& grammar;
  const FindingCache& spelling;
  const FindingCache& suggested;
  const FindingCache& style;
  bool serverCheck = false;
  bool localCheck = true;
  const std::set<std::string>& ignored;     // signatures
  const std::vector<NorvLiveIssue>& previous;  // the issues before this merge
  std::u16string_view text;
  const std::vector<NorvTextRange>& lockedRanges;  // read-only stretches (web fields)
};

// The new issue list, sorted by start (stable).
std::vector<NorvLiveIssue> rebuildIssues(const MergeInput& input);
// Removes the issues that overlap a read-only stretch.
void dropLocked(std::vector<NorvLiveIssue>& issues, const std::vector<NorvTextRange>& lockedRanges);

}  // namespace norv::livecheck
