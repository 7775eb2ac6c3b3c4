// The host's answers to suggestion and readability requests: read, cached per sentence, merged into
// the issues; the card's heads-up note and the suggestion retry.
#include "livecheck/host_results.h"

#include <algorithm>
#include <span>

#include "core/text.h"
#include "livecheck/norv_live_check.h"
#include "observer/command_values.h"

namespace norv {

namespace livecheck {

namespace {

// The span [start, end) of an entry when both are numbers (cut toward zero) and
// 0 <= start < end <= the sentence's length; an edge inside a surrogate pair takes the whole pair, so
// a fix never leaves half an emoji.
std::optional<std::pair<std::int64_t, std::int64_t>> span(const Json& entry, std::u16string_view sentence) {
  const Json* startValue = cmd::member(entry, "start");
  const Json* endValue = cmd::member(entry, "end");
  if (!startValue || !endValue || !startValue->is_number() || !endValue->is_number()) return std::nullopt;
  auto start = cmd::int32Of(startValue, true);
  auto end = cmd::int32Of(endValue, true);
  if (!start || !end) return std::nullopt;  // not finite, or far outside any sentence
  if (*start < 0 || *start >= *end || static_cast<std::size_t>(*end) > sentence.size()) return std::nullopt;
  auto [from, to] = wholeCharacterRange(sentence, static_cast<std::size_t>(*start), static_cast<std::size_t>(*end));
  return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(from), static_cast<std::int64_t>(to)};
}

template <class Parse>
std::vector<NorvLiveFinding> findings(const Json* entries, std::u16string_view sentence, std::size_t limit,
                                      Parse parse) {
  std::vector<NorvLiveFinding> list;
  if (!entries) return list;
  for (const Json& entry : *entries) {
    if (limit-- == 0) break;
    if (auto finding = parse(entry, sentence)) list.push_back(std::move(*finding));
  }
  return list;
}

}  // namespace

std::string findingKind(const std::optional<std::string>& hostKind) {
  if (hostKind == "spelling") return "spelling";
  if (hostKind == "grammar" || hostKind == "punctuation") return "grammar";
  return "suggestion";
}

const Json* objectArray(const Json& object, const char* key) {
  const Json* v = cmd::member(object, key);
  if (!v || !v->is_array()) return nullptr;
  for (const Json& element : *v)
    if (!element.is_object()) return nullptr;
  return v;
}

std::optional<NorvLiveFinding> suggestionFinding(const Json& entry, std::u16string_view sentence) {
  if (!entry.is_object()) return std::nullopt;
  auto range = span(entry, sentence);
  auto replacement = cmd::stringOf(entry, "replacement");
  if (!range || !replacement) return std::nullopt;
  NorvLiveFinding f;
  f.start = range->first;
  f.end = range->second;
  f.original = std::u16string(sentence.substr(f.start, f.end - f.start));
  f.suggestions = {toUtf16(*replacement)};  // may be empty: the fix deletes the span
  f.kind = findingKind(cmd::stringOf(entry, "kind"));
  if (auto reason = cmd::stringOf(entry, "reason"); reason && !reason->empty()) f.reason = toUtf16(*reason);
  f.source = "ai";
  return f;
}

std::optional<NorvLiveFinding> highlightFinding(const Json& entry, std::u16string_view sentence) {
  if (!entry.is_object()) return std::nullopt;
  auto range = span(entry, sentence);
  if (!range) return std::nullopt;
  NorvLiveFinding f;
  f.start = range->first;
  f.end = range->second;
  f.original = std::u16string(sentence.substr(f.start, f.end - f.start));
  if (auto suggestion = cmd::stringOf(entry, "suggestion")) f.suggestions = {toUtf16(*suggestion)};
  f.kind = "style";
  if (auto reason = cmd::stringOf(entry, "reason")) f.reason = toUtf16(*reason);  // kept even when empty
  f.category = cmd::stringOf(entry, "kind");
  f.source = "readability";
  return f;
}

std::vector<NorvLiveFinding> suggestionFindings(const Json* entries, std::u16string_view sentence, std::size_t limit) {
  return findings(entries, sentence, limit, suggestionFinding);
}

std::vector<NorvLiveFinding> highlightFindings(const Json* entries, std::u16string_view sentence, std::size_t limit) {
  return findings(entries, sentence, limit, highlightFinding);
}

std::span<const Json> firstSentences(const Json& results) {
  const auto& list = results.get_ref<const Json::array_t&>();
  return std::span(list).first(std::min(list.size(), NorvLiveCheckLimits::answerSentences));
}

void AnswerCuts::count(const Json* list, std::size_t limit) {
  if (list && list->size() > limit) ++lists;
}

std::string AnswerCuts::describe(const char* entries) const {
  std::string text;
  if (sentences) text = "sentences past the first " + std::to_string(NorvLiveCheckLimits::answerSentences) + " dropped";
  if (lists) {
    if (!text.empty()) text += "; ";
    text += std::string(entries) + " past the first " + std::to_string(NorvLiveCheckLimits::sentenceEntries) +
            " of a sentence dropped in " + std::to_string(lists) + (lists == 1 ? " sentence" : " sentences");
  }
  return text;
}

}  // namespace livecheck

namespace NorvLiveCheckLimits {

std::span<const JsonListCut> readerCuts() {
  static const JsonListCut cuts[] = {
      {{"results"}, answerSentences + 1, Json::value_t::object},
      {{"results", "*", "suggestions"}, sentenceEntries + 1, Json::value_t::object},
      {{"results", "*", "highlights"}, sentenceEntries + 1, Json::value_t::object},
      {{"options"}, assistOptions + 1, Json::value_t::string},
  };
  return cuts;
}

bool isCutAnswer(std::string_view type) {
  return type == NorvLiveCheckTypes::suggestResultType || type == NorvLiveCheckTypes::readabilityResultType ||
         type == NorvLiveCheckTypes::assistResultType;
}

}  // namespace NorvLiveCheckLimits

std::string NorvLiveCheck::findingKind(const std::optional<std::string>& hostKind) {
  return livecheck::findingKind(hostKind);
}

void NorvLiveCheck::handleSuggestResult(const Json& command) {
  if (!command.is_object()) return;
  std::vector<std::u16string> asked;
  if (const Json* id = cmd::member(command, "requestId"); id && id->is_string()) {
    if (auto it = requests.pendingSuggest.find(id->get<std::string>()); it != requests.pendingSuggest.end()) {
      asked = std::move(it->second);
      requests.pendingSuggest.erase(it);
    }
  } else {
    logDropped(NorvLiveCheckTypes::suggestResultType, "requestId is not a string: it answers no request");
  }
  const Json* results = livecheck::objectArray(command, "results");
  if (!results && cmd::member(command, "results"))
    logDropped(NorvLiveCheckTypes::suggestResultType, "results is not a list of objects");
  if (!results) {
    // Without results nothing will ever name these sentences: free them to be asked again.
    for (const auto& text : asked) requests.suggestRequested.erase(text);
    return;
  }

  requests.headsUp.reset();
  if (auto note = cmd::stringOf(command, "headsUp"); note && !note->empty()) requests.headsUp = toUtf16(*note);
  overlay().headsUp = requests.headsUp;

  livecheck::AnswerCuts cuts;
  cuts.sentences = results->size() > NorvLiveCheckLimits::answerSentences;
  const auto sentences = livecheck::firstSentences(*results);
  if (cmd::flag(command, "retry")) {
    if (cuts.sentences) logCut(NorvLiveCheckTypes::suggestResultType, cuts.describe("suggestions"));
    std::vector<std::u16string> retry;
    for (const Json& result : sentences)
      if (auto sentence = cmd::stringOf(result, "sentence")) retry.push_back(toUtf16(*sentence));
    // Until then the sentences stay requested, so nothing asks for them again.
    loop().postDelayed(suggestRetryDelay, [weak = weak_from_this(), retry = std::move(retry)] {
      auto self = weak.lock();
      if (!self) return;
      for (const auto& text : retry) self->requests.suggestRequested.erase(text);
      if (self->settings.enabled && self->held.field && !self->pending.checkWork)
        self->requestSuggestions(self->sentenceRanges(self->held.text));
    });
    return;
  }

  const bool wanted = settings.suggestionsEnabled || settings.serverCheck;
  for (const Json& result : sentences) {
    auto sentence = cmd::stringOf(result, "sentence");
    if (!sentence) continue;
    std::u16string text = toUtf16(*sentence);
    requests.suggestRequested.erase(text);
    if (!wanted) continue;
    const Json* entries = livecheck::objectArray(result, "suggestions");
    cuts.count(entries, NorvLiveCheckLimits::sentenceEntries);
    caches.suggested[text] = livecheck::suggestionFindings(entries, text, NorvLiveCheckLimits::sentenceEntries);
  }
  if (cuts) logCut(NorvLiveCheckTypes::suggestResultType, cuts.describe("suggestions"));
  mergeHostAnswer();
}

void NorvLiveCheck::handleReadabilityResult(const Json& command) {
  if (!command.is_object()) return;
  const Json* results = livecheck::objectArray(command, "results");
  if (!results) return logDropped(NorvLiveCheckTypes::readabilityResultType, "results is not a list of objects");
  livecheck::AnswerCuts cuts;
  cuts.sentences = results->size() > NorvLiveCheckLimits::answerSentences;
  for (const Json& result : livecheck::firstSentences(*results)) {
    auto sentence = cmd::stringOf(result, "sentence");
    if (!sentence) continue;
    std::u16string text = toUtf16(*sentence);
    requests.styleRequested.erase(text);
    // A missing list is an empty answer: it takes the sentence's readability marks away.
    const Json* entries = livecheck::objectArray(result, "highlights");
    cuts.count(entries, NorvLiveCheckLimits::sentenceEntries);
    caches.style[text] = livecheck::highlightFindings(entries, text, NorvLiveCheckLimits::sentenceEntries);
  }
  if (cuts) logCut(NorvLiveCheckTypes::readabilityResultType, cuts.describe("highlights"));
  mergeHostAnswer();
}

void NorvLiveCheck::mergeHostAnswer() {
  // With a check pending, the check merges the cached answer when it runs.
  if (!settings.enabled || !held.field || pending.checkWork) return;
  rebuildIssues(sentenceRanges(held.text));
  layout();
}

}  // namespace norv
