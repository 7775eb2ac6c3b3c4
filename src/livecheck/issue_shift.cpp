#include "livecheck/issue_shift.h"

#include <algorithm>
#include <cstdint>

namespace norv::livecheck {

std::vector<NorvLiveIssue> shiftIssues(std::vector<NorvLiveIssue> issues, std::u16string_view oldText,
                                       std::u16string_view newText) {
  if (issues.empty()) return issues;
  const std::size_t shorter = std::min(oldText.size(), newText.size());
  std::size_t prefix = 0;
  while (prefix < shorter && oldText[prefix] == newText[prefix]) ++prefix;
  std::size_t oldEnd = oldText.size();
  std::size_t newEnd = newText.size();
  while (oldEnd > prefix && newEnd > prefix && oldText[oldEnd - 1] == newText[newEnd - 1]) {
    --oldEnd;
    --newEnd;
  }
  const auto p = static_cast<std::int64_t>(prefix);
  const auto e1 = static_cast<std::int64_t>(oldEnd);
  const auto delta = static_cast<std::int64_t>(newEnd) - e1;
  std::vector<NorvLiveIssue> kept;
  kept.reserve(issues.size());
  for (NorvLiveIssue& issue : issues) {
    if (issue.end < p) {
      kept.push_back(std::move(issue));
    } else if (issue.start > e1) {
      issue.start += delta;
      issue.end += delta;
      kept.push_back(std::move(issue));
    }
  }
  return kept;
}

}  // namespace norv::livecheck
