// The host's answers to what the live check showed or asked: apply and ignore commands for an issue,
// and the rewrites of an assist request, shown in the open card.
#include "livecheck/norv_live_check.h"

#include <algorithm>

#include "core/text.h"
#include "livecheck/live_diff.h"
#include "observer/command_values.h"

namespace norv {

namespace {

// The first `limit` elements of the member when it is an array holding only strings; anything else
// counts as no options. `cut`: the array was longer.
std::vector<std::u16string> stringList(const Json& command, const char* key, std::size_t limit, bool& cut) {
  std::vector<std::u16string> list;
  auto it = command.find(key);
  if (it == command.end() || !it->is_array()) return list;
  for (const auto& v : *it)
    if (!v.is_string()) return {};
  cut = it->size() > limit;
  for (const auto& v : *it) {
    if (list.size() == limit) break;
    list.push_back(toUtf16(v.get<std::string>()));
  }
  return list;
}

}  // namespace

void NorvLiveCheck::logDropped(const char* type, const std::string& why) {
  if (fixed.callbacks.log) fixed.callbacks.log(std::string("live check: ") + type + " dropped: " + why);
}

void NorvLiveCheck::logCut(const char* type, const std::string& what) {
  if (fixed.callbacks.log) fixed.callbacks.log(std::string("live check: ") + type + " over its limits: " + what);
}

void NorvLiveCheck::handleApply(const Json& command) {
  if (!command.is_object()) return;
  auto replacement = cmd::stringOf(command, "replacement");
  if (!replacement) return logDropped(NorvLiveCheckTypes::applyType, "replacement is not a string");
  apply(cmd::stringOr(command, "issueId"), toUtf16(*replacement));
}

void NorvLiveCheck::handleIgnore(const Json& command) {
  if (!command.is_object()) return;
  ignore(cmd::stringOr(command, "issueId"));
}

void NorvLiveCheck::handleAssistResult(const Json& command) {
  if (!command.is_object()) return;
  const auto requestID = cmd::stringOf(command, "requestId");
  if (!requestID) return logDropped(NorvLiveCheckTypes::assistResultType, "requestId is not a string");
  if (!choices.pendingAssist || *requestID != choices.pendingAssist->requestID)
    return logDropped(NorvLiveCheckTypes::assistResultType, "requestId is not the open assist request's");
  PendingAssist& pending = *choices.pendingAssist;

  std::string label = "Alternatives";
  auto action = std::find_if(settings.cardActions.begin(), settings.cardActions.end(),
                             [&](const NorvLiveCardAction& a) { return a.id == pending.actionID; });
  if (action != settings.cardActions.end()) label = action->label;
  std::u16string title = toUtf16(cmd::stringOr(command, "title", label));

  std::vector<std::u16string> kept;
  bool cut = false;
  auto options = stringList(command, "options", NorvLiveCheckLimits::assistOptions, cut);
  if (cut)
    logCut(NorvLiveCheckTypes::assistResultType,
           "options past the first " + std::to_string(NorvLiveCheckLimits::assistOptions) + " dropped");
  for (auto& option : options)
    if (!trimWhitespaceAndNewlines(option).empty() && !canonicallyEqual(option, pending.sentenceText))
      kept.push_back(std::move(option));
  pending.options = kept;
  // Copies: showing the state may close the card, which drops the pending request.
  const std::string issueID = pending.issueID;
  const std::u16string sentence = pending.sentenceText;

  if (kept.empty()) {
    bool empty = cmd::stringOf(command, "error") == "empty";
    std::u16string message = empty ? u"This sentence already reads well." : u"Couldn\u2019t write suggestions right now.";
    if (auto given = cmd::stringOf(command, "message")) {
      std::u16string text = toUtf16(*given);
      if (!trimWhitespaceAndNewlines(text).empty()) message = std::move(text);
    }
    overlay().showAssist(NorvAssistFailed{title, message}, issueID);
    return;
  }
  std::vector<std::vector<NorvTextRange>> ranges;
  ranges.reserve(kept.size());
  for (const auto& option : kept) ranges.push_back(NorvLiveDiff::changedRanges(sentence, option));
  overlay().showAssist(NorvAssistResults{title, std::move(kept), std::move(ranges)}, issueID);
}

}  // namespace norv
