// The grammar model: a request on background work, its answer and its time-out racing on the main
// loop, of which only the first reaches the caller.
#include "livecheck/grammar_model.h"

#include <atomic>

namespace norv::NorvGrammarModel {

namespace {

// One model request; `deliver` gets its outcome once, on any thread, or never for a model that
// never answers (the time-out covers that).
void run(const std::weak_ptr<LanguageModel>& weakModel, const std::u16string& sentence, const LanguageModelCancel& cancel,
         std::function<void(NorvGrammarOutcome)> deliver) {
  auto model = weakModel.lock();
  if (!model || !model->isAvailable()) return deliver(NorvGrammarOutcome::failed("unavailable"));
  if (cancel->load()) return deliver(outcome(LanguageModelError::Cancelled));
  // A new session for every sentence, so no conversation carries over.
  auto session = model->makeSession(instructions);
  if (!session) return deliver(NorvGrammarOutcome::failed("unavailable"));
  LanguageModelOptions options;
  options.sampling = LanguageModelOptions::Sampling::Greedy;
  session->respond(sentence, options, cancel, [deliver = std::move(deliver)](LanguageModelResponse response) {
    deliver(response.error ? outcome(*response.error) : NorvGrammarOutcome::corrected(std::move(response.content)));
  });
}

}  // namespace

bool isAvailable(const Services& services) {
  return services.model && services.model->isSupported() && services.model->isAvailable();
}

void prewarm(const Services& services) {
  if (!isAvailable(services)) return;
  if (auto session = services.model->makeSession(instructions)) session->prewarm(std::nullopt);
}

void correct(const Services& services, const std::u16string& sentence, double timeout,
             std::function<void(NorvGrammarOutcome)> completion) {
  if (!services.model || !services.model->isSupported() || !services.loop || !services.executor)
    return completion(NorvGrammarOutcome::failed("unavailable"));

  // Touched on the main loop only: by the answer's post and by the time-out.
  struct Call {
    bool done = false;
    std::function<void(NorvGrammarOutcome)> completion;
    void finish(NorvGrammarOutcome outcome) {
      if (done) return;
      done = true;
      auto c = std::move(completion);
      c(std::move(outcome));
    }
  };
  auto call = std::make_shared<Call>();
  call->completion = std::move(completion);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  EventLoop* loop = services.loop;

  services.executor->post([model = std::weak_ptr<LanguageModel>(services.model), sentence, cancel, loop, call] {
    run(model, sentence, cancel, [loop, call](NorvGrammarOutcome outcome) {
      loop->post([call, outcome = std::move(outcome)]() mutable { call->finish(std::move(outcome)); });
    });
  });
  loop->postDelayed(timeout, [call, cancel] {
    if (call->done) return;
    cancel->store(true);
    call->finish(NorvGrammarOutcome::failed("timeout"));
  });
}

NorvGrammarOutcome outcome(LanguageModelError error) {
  using E = LanguageModelError;
  switch (error) {
    case E::ExceededContextWindowSize: return NorvGrammarOutcome::rejected("context_window");
    case E::AssetsUnavailable: return NorvGrammarOutcome::failed("assets_unavailable");
    case E::GuardrailViolation: return NorvGrammarOutcome::rejected("guardrail");
    case E::UnsupportedGuide: return NorvGrammarOutcome::rejected("decoding");
    case E::UnsupportedLanguageOrLocale: return NorvGrammarOutcome::rejected("unsupported_language");
    case E::DecodingFailure: return NorvGrammarOutcome::rejected("decoding");
    case E::RateLimited: return NorvGrammarOutcome::failed("rate_limited");
    case E::ConcurrentRequests: return NorvGrammarOutcome::failed("concurrent_requests");
    case E::Refusal: return NorvGrammarOutcome::rejected("refusal");
    case E::OtherGenerationError: return NorvGrammarOutcome::failed("generation_error");
    case E::Cancelled: return NorvGrammarOutcome::failed("cancelled");
    case E::Other: return NorvGrammarOutcome::failed("error");
  }
  return NorvGrammarOutcome::failed("error");
}

}  // namespace norv::NorvGrammarModel
