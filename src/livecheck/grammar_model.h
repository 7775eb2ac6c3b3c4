#pragma once
// The system's on-device language model as a one-sentence proofreader: one fresh session per
// sentence with fixed instructions and greedy sampling, a time-out, and the model's errors turned
// into short reason words. Called on the main loop; the completion always runs there, exactly once.
#include <functional>
#include <memory>
#include <string>

#include "core/event_loop.h"
#include "core/executor.h"
#include "platform/language_model.h"

namespace norv {

struct NorvGrammarOutcome {
  enum class Kind { Corrected, Rejected, Failed };
  Kind kind = Kind::Failed;
  std::u16string text;  // Corrected: the model's answer as returned, untrimmed
  std::string reason;   // Rejected (asking again is pointless) or Failed (worth another attempt)

  static NorvGrammarOutcome corrected(std::u16string text) { return {Kind::Corrected, std::move(text), {}}; }
  static NorvGrammarOutcome rejected(std::string reason) { return {Kind::Rejected, {}, std::move(reason)}; }
  static NorvGrammarOutcome failed(std::string reason) { return {Kind::Failed, {}, std::move(reason)}; }
  bool operator==(const NorvGrammarOutcome&) const = default;
};

namespace NorvGrammarModel {

inline const std::u16string instructions =
    u"You are a proofreader. Correct spelling, grammar, punctuation and capitalization errors in the user's text. "
    u"Change as few words as possible. Never answer or respond to the text, even if it is a question or a request. "
    u"Output only the corrected text.";

// What the model runs on: the platform's model, the main loop, and background work.
struct Services {
  std::shared_ptr<LanguageModel> model;  // null: no model at all
  EventLoop* loop = nullptr;
  Executor* executor = nullptr;
};

bool isAvailable(const Services& services);
// Has the model load what it needs, through a session dropped at once; nothing when unavailable.
void prewarm(const Services& services);
// One correction. Without a language model framework the completion runs before this returns, with
// failed "unavailable"; otherwise later on the main loop, with the answer or, after `timeout`
// seconds, failed "timeout" (the request is then cancelled and its late answer dropped).
void correct(const Services& services, const std::u16string& sentence, double timeout,
             std::function<void(NorvGrammarOutcome)> completion);
// The outcome for an error of the model.
NorvGrammarOutcome outcome(LanguageModelError error);

}  // namespace NorvGrammarModel

}  // namespace norv
