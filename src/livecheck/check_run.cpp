// The debounced check: sentences, spelling of new sentences, the merge.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::runCheck() {}
std::vector<NorvLiveSentence> NorvLiveCheck::sentenceRanges(const std::u16string&) const { return {}; }
std::string NorvLiveCheck::detectSpellingLanguage(const std::u16string&) const { return {}; }
std::vector<NorvLiveFinding> NorvLiveCheck::spellingFindings(const std::u16string&, const std::string&) const {
  return {};
}
void NorvLiveCheck::rebuildIssues(const std::vector<NorvLiveSentence>&) {}
std::vector<NorvTextRange> NorvLiveCheck::lockedRanges() { return {}; }
std::string NorvLiveCheck::signature(const std::string&, const std::u16string&,
                                     const std::optional<std::u16string>&) {
  return {};
}

}  // namespace norv
