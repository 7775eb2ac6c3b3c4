#pragma once
// The system's on-device language model: sessions with fixed instructions that answer one prompt.
// This Linux machine has none (linux/unavailable_language_model.h); the simulated desktop offers a
// scripted one (sim/sim_language_model.h).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norv {

// Why a request failed, in the framework's own terms.
enum class LanguageModelError {
  ExceededContextWindowSize,
  AssetsUnavailable,
  GuardrailViolation,
  UnsupportedGuide,
  UnsupportedLanguageOrLocale,
  DecodingFailure,
  RateLimited,
  ConcurrentRequests,
  Refusal,
  OtherGenerationError,  // a generation error of a kind this code does not know
  Cancelled,             // the request's task was cancelled
  Other,                 // anything that is not a generation error
};

struct LanguageModelOptions {
  enum class Sampling { Default, Greedy };
  Sampling sampling = Sampling::Default;
  std::optional<double> temperature;            // absent: the model's default
  std::optional<int> maximumResponseTokens;     // absent: the model's default
};

// The answer text, or why there is none.
struct LanguageModelResponse {
  std::u16string content;
  std::optional<LanguageModelError> error;
};

// Set by the caller to cancel a request; a model that sees it answers with `Cancelled`.
using LanguageModelCancel = std::shared_ptr<std::atomic<bool>>;

class LanguageModelSession {
 public:
  virtual ~LanguageModelSession() = default;
  // Loads what the model needs ahead of a request; the session may be dropped at once.
  virtual void prewarm(const std::optional<std::u16string>& promptPrefix) = 0;
  // Answers at most once, on any thread, possibly never.
  virtual void respond(const std::u16string& prompt, const LanguageModelOptions& options, LanguageModelCancel cancel,
                       std::function<void(LanguageModelResponse)> done) = 0;
};

class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  // The system has a language model framework at all (the operating-system test).
  virtual bool isSupported() = 0;
  // The default model is ready for requests (switched on, downloaded). Safe from any thread.
  virtual bool isAvailable() = 0;
  // A new session with the default model, no tools and these instructions. Safe from any thread.
  virtual std::shared_ptr<LanguageModelSession> makeSession(const std::u16string& instructions) = 0;
};

}  // namespace norv
