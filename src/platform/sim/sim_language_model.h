#pragma once
// The simulated desktop's system language model: it answers from a script, per prompt, after a
// latency on the desktop's schedule. A prompt without a scripted answer comes back unchanged (the
// model finds nothing to correct).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/json.h"
#include "platform/language_model.h"

namespace norv {

class SimLanguageModel final : public LanguageModel, public std::enable_shared_from_this<SimLanguageModel> {
 public:
  struct Answer {
    enum class Kind { Corrected, Refused, Failed, None };
    Kind kind = Kind::Corrected;
    std::u16string text;                      // Corrected
    LanguageModelError error = LanguageModelError::Other;  // Refused, Failed
    std::optional<double> latency;            // absent: the model's
  };
  struct Request {
    std::uint64_t session = 0;  // which session asked (1 for the first session made)
    std::u16string instructions, prompt;
    LanguageModelOptions options;
  };

  static std::shared_ptr<SimLanguageModel> create(EventLoop& loop) {
    return std::shared_ptr<SimLanguageModel>(new SimLanguageModel(loop));
  }
  // From the description's "languageModel" object; null with `error` naming the offending key.
  static std::shared_ptr<SimLanguageModel> fromJson(EventLoop& loop, const Json& description, std::string& error);
  // The reason words of the grammar model, as the errors that the model throws for them.
  static std::optional<LanguageModelError> refusalNamed(const std::string& word);
  static std::optional<LanguageModelError> failureNamed(const std::string& word);

  bool isSupported() override { return true; }
  bool isAvailable() override { return available.load(); }
  std::shared_ptr<LanguageModelSession> makeSession(const std::u16string& instructions) override;

  std::atomic<bool> available{true};
  // Main thread only (description, tests, the desktop's schedule).
  double latency = 0;
  std::map<std::u16string, Answer> answers;  // by prompt
  std::vector<Request> requests;             // every prompt received, in order
  std::atomic<std::uint64_t> sessionsMade{0};
  std::atomic<std::uint64_t> prewarms{0};

  // A session's request reaching the model, on the desktop's schedule.
  void receive(Request request, LanguageModelCancel cancel, std::function<void(LanguageModelResponse)> done);

 private:
  explicit SimLanguageModel(EventLoop& loop) : loop_(loop) {}
  EventLoop& loop_;
};

}  // namespace norv
