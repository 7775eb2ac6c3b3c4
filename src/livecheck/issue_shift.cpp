#include "livecheck/issue_shift.h"
#include "livecheck/text_compare.h"

#include <algorithm>
#include <cstdint>

namespace norv::livecheck {

std::vector<NorvLiveIssue> shiftIssues(std::vector<NorvLiveIssue> issues, std::u16string_view oldText,
                                       std::u16string_view newText) {
  if (issues.empty()) return issues;
  const std::size_t prefix = commonPrefix(oldText, newText);
  const std::size_t suffix = commonSuffix(oldText, newText, prefix);
  const std::size_t oldEnd = oldText.size() - suffix;
  const std::size_t newEnd = newText.size() - suffix;
  const auto p = static_cast<std::int64_t>(prefix);
  const auto e1 = static_cast<std::int64_t>(oldEnd);
  const auto delta = static_cast<std::int64_t>(newEnd) - e1;
  // In place: a keystroke usually keeps every issue, and moving them all would cost more than the
  // comparison.
  auto out = issues.begin();
  for (auto it = issues.begin(); it != issues.end(); ++it) {
    if (it->end < p) {
      // before the change: unchanged
    } else if (it->start > e1) {
      it->start += delta;
      it->end += delta;
    } else {
      continue;
    }
    if (out != it) *out = std::move(*it);
    ++out;
  }
  issues.erase(out, issues.end());
  return issues;
}

}  // namespace norv::livecheck
