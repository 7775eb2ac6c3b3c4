// Requests to the host that are already settled here: cancelling those whose sentences are gone.
#include <algorithm>

#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::cancelStaleSuggestions() {
  if (requests.pendingSuggest.empty()) return;
  std::set<std::u16string> present;
  for (auto& sentence : sentenceRanges(held.text)) present.insert(std::move(sentence.text));
  for (auto it = requests.pendingSuggest.begin(); it != requests.pendingSuggest.end();) {
    const auto& sentences = it->second;
    bool stands = std::any_of(sentences.begin(), sentences.end(), [&](const auto& s) { return present.count(s) > 0; });
    if (stands) {
      ++it;
      continue;
    }
    for (const auto& s : sentences) requests.suggestRequested.erase(s);
    emitEvent(Json{{"event", "suggest-cancel"}, {"requestId", it->first}});
    it = requests.pendingSuggest.erase(it);
  }
}

}  // namespace norv
