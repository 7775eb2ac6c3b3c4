#pragma once
// Keeps issues in step with the text while the user types between two checks.
#include <string_view>
#include <vector>

#include "livecheck/records.h"

namespace norv::livecheck {

// `issues` moved across the edit from `oldText` to `newText`: an issue before the changed stretch
// stays, one after it moves by the change in length, one that overlaps or touches it is dropped.
// With no issues the texts are not compared.
std::vector<NorvLiveIssue> shiftIssues(std::vector<NorvLiveIssue> issues, std::u16string_view oldText,
                                       std::u16string_view newText);

}  // namespace norv::livecheck
