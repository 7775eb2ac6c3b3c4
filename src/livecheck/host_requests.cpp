// Requests to the host: suggestions for finished sentences once typing pauses, readability for every
// sentence not yet answered, and the withdrawal of suggestion requests whose sentences are gone.
#include <algorithm>

#include "core/text.h"
#include "livecheck/norv_live_check.h"
#include "livecheck/sentence_split.h"
#include "transfer/in_place_edit.h"

namespace norv {

namespace {

Json sentenceList(const std::vector<std::u16string>& texts) {
  Json list = Json::array();
  for (const auto& t : texts) list.push_back(toUtf8(t));
  return list;
}

bool endsFinished(const std::u16string& text) {
  // Every terminal mark is one UTF-16 unit, so the last unit decides (a trailing surrogate is none).
  if (text.empty()) return false;
  return std::u16string_view(NorvLiveCheck::terminalPunctuation).find(text.back()) != std::u16string_view::npos;
}

// An engine built without an id source has nothing to send requests under.
std::optional<std::string> newRequestID(const NorvLiveCheckDeps& deps) {
  if (!deps.makeRequestID) return std::nullopt;
  return deps.makeRequestID();
}

}  // namespace

void NorvLiveCheck::requestSuggestions(const std::vector<NorvLiveSentence>& sentences) {
  if (!(settings.suggestionsEnabled || settings.serverCheck) || !held.field || heldForFix(&HeldWork::suggest)) return;
  const std::size_t minWords = settings.serverCheck ? (settings.localCheck ? minCheckWords : 1) : minSuggestWords;
  caches.suggested = livecheck::withinCacheLimit(std::move(caches.suggested));

  std::optional<std::int64_t> caret;
  if (auto range = NorvInPlaceEdit::selectedRange(ax(), held.field)) caret = range->location;

  // Judged all before any is recorded: two sentences with the same text can both go.
  std::vector<std::u16string> batch;
  for (const NorvLiveSentence& s : sentences) {
    if (batch.size() == static_cast<std::size_t>(suggestBatch)) break;
    if (caches.suggested.count(s.text) || requests.suggestRequested.count(s.text)) continue;
    if (s.range.length > maxSuggestSentenceLength) continue;
    if (livecheck::wordCount(s.text) < minWords) continue;
    const bool caretInside = caret && *caret >= s.range.location && *caret <= s.range.end();
    if (!pending.typingIdle && caretInside && !endsFinished(s.text)) continue;  // still being typed
    batch.push_back(s.text);
  }
  if (batch.empty()) return;
  auto requestID = newRequestID(fixed.deps);
  if (!requestID) return;
  for (const auto& t : batch) requests.suggestRequested.insert(t);
  requests.pendingSuggest[*requestID] = batch;

  Json event = appContext();
  event["event"] = "suggest";
  event["requestId"] = *requestID;
  event["sentences"] = sentenceList(batch);
  if (settings.serverCheck) event["mode"] = "check";
  emitEvent(std::move(event));
}

void NorvLiveCheck::requestReadability(const std::vector<NorvLiveSentence>& sentences) {
  caches.style = livecheck::withinCacheLimit(std::move(caches.style));
  std::vector<std::u16string> batch;
  for (const NorvLiveSentence& s : sentences) {
    if (batch.size() == static_cast<std::size_t>(readabilityBatch)) break;
    if (caches.style.count(s.text) || requests.styleRequested.count(s.text)) continue;
    batch.push_back(s.text);
  }
  if (batch.empty()) return;
  auto requestID = newRequestID(fixed.deps);
  if (!requestID) return;
  for (const auto& t : batch) requests.styleRequested.insert(t);
  emitEvent(Json{{"event", "readability"}, {"requestId", *requestID}, {"sentences", sentenceList(batch)}});
}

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

Json NorvLiveCheck::appContext() {
  std::string bundleID, appName;
  if (auto* workspace = fixed.deps.platform.workspace) {
    if (auto app = workspace->runningApplication(attachment.observedPID)) {
      bundleID = app->bundleID.value_or("");
      appName = app->localizedName.value_or("");
    }
  }
  Json context{{"bundleID", bundleID}, {"appName", appName}};
  if (attachment.observedPID > 0) {
    AXElement app = ax().application(attachment.observedPID);
    ax().setMessagingTimeout(app, messagingTimeout);
    if (AXElement window = elementAttribute(app, "AXFocusedWindow")) {
      ax().setMessagingTimeout(window, messagingTimeout);
      // An empty title is still a title.
      if (auto title = stringAttribute(window, "AXTitle")) context["windowTitle"] = toUtf8(*title);
    }
  }
  return context;
}

}  // namespace norv
