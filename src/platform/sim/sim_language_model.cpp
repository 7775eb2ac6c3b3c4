// The scripted system language model of the simulated desktop.
#include "platform/sim/sim_language_model.h"

#include <cmath>
#include <initializer_list>
#include <set>
#include <string_view>

#include "core/text.h"
#include "platform/sim/sim_op_args.h"

namespace norv {

namespace {

constexpr double kMaxLatency = 86400;

const std::map<std::string, LanguageModelError>& refusals() {
  static const std::map<std::string, LanguageModelError> words{
      {"context_window", LanguageModelError::ExceededContextWindowSize},
      {"guardrail", LanguageModelError::GuardrailViolation},
      {"decoding", LanguageModelError::DecodingFailure},
      {"unsupported_language", LanguageModelError::UnsupportedLanguageOrLocale},
      {"refusal", LanguageModelError::Refusal}};
  return words;
}

const std::map<std::string, LanguageModelError>& failures() {
  static const std::map<std::string, LanguageModelError> words{
      {"assets_unavailable", LanguageModelError::AssetsUnavailable},
      {"rate_limited", LanguageModelError::RateLimited},
      {"concurrent_requests", LanguageModelError::ConcurrentRequests},
      {"generation_error", LanguageModelError::OtherGenerationError},
      {"cancelled", LanguageModelError::Cancelled},
      {"error", LanguageModelError::Other}};
  return words;
}

std::optional<LanguageModelError> named(const std::map<std::string, LanguageModelError>& words, const std::string& w) {
  auto it = words.find(w);
  if (it == words.end()) return std::nullopt;
  return it->second;
}

std::string wordList(const std::map<std::string, LanguageModelError>& words) {
  std::string out;
  for (const auto& entry : words) out += (out.empty() ? "\"" : ", \"") + entry.first + "\"";
  return out;
}

class SimLanguageModelSession final : public LanguageModelSession {
 public:
  SimLanguageModelSession(std::weak_ptr<SimLanguageModel> model, EventLoop& loop, std::u16string instructions,
                          std::uint64_t index)
      : model_(std::move(model)), loop_(loop), instructions_(std::move(instructions)), index_(index) {}

  void prewarm(const std::optional<std::u16string>&) override {
    if (auto m = model_.lock()) m->prewarms += 1;
  }

  void respond(const std::u16string& prompt, const LanguageModelOptions& options, LanguageModelCancel cancel,
               std::function<void(LanguageModelResponse)> done) override {
    SimLanguageModel::Request request{index_, instructions_, prompt, options};
    // Any thread may ask; the script is read on the desktop's schedule.
    loop_.postWorld(0, [model = model_, request = std::move(request), cancel = std::move(cancel),
                        done = std::move(done)]() mutable {
      if (auto m = model.lock()) m->receive(std::move(request), std::move(cancel), std::move(done));
    });
  }

 private:
  std::weak_ptr<SimLanguageModel> model_;
  EventLoop& loop_;
  std::u16string instructions_;
  std::uint64_t index_;
};

// Thrown inside this file only; fromJson turns it into the error text.
struct ScriptError {
  std::string message;
};

[[noreturn]] void scriptFail(const std::string& path, const std::string& what) { throw ScriptError{path + ": " + what}; }

// A misspelled key fails with the nearest known one, else with all of them.
void knownKey(const std::string& path, const std::string& key, std::initializer_list<std::string_view> known) {
  if (auto why = simop::unknownKey(key, known); !why.empty()) scriptFail(path + "." + key, why);
}

double seconds(const Json& j, const std::string& path) {
  if (!j.is_number()) scriptFail(path, "expected a number");
  double v = j.get<double>();
  if (!std::isfinite(v) || v < 0 || v > kMaxLatency) scriptFail(path, "expected a finite number from 0 to 86400");
  return v;
}

SimLanguageModel::Answer answerFrom(const Json& j, const std::string& path) {
  if (!j.is_object()) scriptFail(path, "expected an object");
  for (auto& [k, v] : j.items()) knownKey(path, k, {"corrected", "refuse", "fail", "none", "latency"});
  SimLanguageModel::Answer a;
  int kinds = 0;
  if (auto it = j.find("corrected"); it != j.end()) {
    if (!it->is_string()) scriptFail(path + ".corrected", "expected a string");
    a.kind = SimLanguageModel::Answer::Kind::Corrected;
    a.text = toUtf16(it->get<std::string>());
    ++kinds;
  }
  if (auto it = j.find("refuse"); it != j.end()) {
    auto error = it->is_string() ? SimLanguageModel::refusalNamed(it->get<std::string>()) : std::nullopt;
    if (!error) scriptFail(path + ".refuse", "expected one of " + wordList(refusals()));
    a.kind = SimLanguageModel::Answer::Kind::Refused;
    a.error = *error;
    ++kinds;
  }
  if (auto it = j.find("fail"); it != j.end()) {
    auto error = it->is_string() ? SimLanguageModel::failureNamed(it->get<std::string>()) : std::nullopt;
    if (!error) scriptFail(path + ".fail", "expected one of " + wordList(failures()));
    a.kind = SimLanguageModel::Answer::Kind::Failed;
    a.error = *error;
    ++kinds;
  }
  if (auto it = j.find("none"); it != j.end()) {
    if (!it->is_boolean() || !it->get<bool>()) scriptFail(path + ".none", "expected true");
    a.kind = SimLanguageModel::Answer::Kind::None;
    ++kinds;
  }
  if (kinds != 1) scriptFail(path, "expected exactly one of corrected, refuse, fail, none");
  if (auto it = j.find("latency"); it != j.end()) a.latency = seconds(*it, path + ".latency");
  return a;
}

}  // namespace

std::optional<LanguageModelError> SimLanguageModel::refusalNamed(const std::string& word) { return named(refusals(), word); }
std::optional<LanguageModelError> SimLanguageModel::failureNamed(const std::string& word) { return named(failures(), word); }

std::shared_ptr<LanguageModelSession> SimLanguageModel::makeSession(const std::u16string& instructions) {
  std::uint64_t index = ++sessionsMade;
  return std::make_shared<SimLanguageModelSession>(weak_from_this(), loop_, instructions, index);
}

void SimLanguageModel::receive(Request request, LanguageModelCancel cancel,
                               std::function<void(LanguageModelResponse)> done) {
  Answer answer{Answer::Kind::Corrected, request.prompt, LanguageModelError::Other, std::nullopt};
  if (auto it = answers.find(request.prompt); it != answers.end()) answer = it->second;
  requests.push_back(std::move(request));
  if (answer.kind == Answer::Kind::None) return;
  loop_.postWorld(answer.latency.value_or(latency), [answer = std::move(answer), cancel = std::move(cancel),
                                                     done = std::move(done)] {
    if (cancel && cancel->load()) return done({{}, LanguageModelError::Cancelled});
    if (answer.kind == Answer::Kind::Corrected) return done({answer.text, std::nullopt});
    done({{}, answer.error});
  });
}

std::shared_ptr<SimLanguageModel> SimLanguageModel::fromJson(EventLoop& loop, const Json& j, std::string& error) {
  const std::string path = "languageModel";
  auto model = create(loop);
  try {
    if (!j.is_object()) scriptFail(path, "expected an object");
    for (auto& [k, v] : j.items()) knownKey(path, k, {"available", "latency", "answers"});
    if (auto it = j.find("available"); it != j.end()) {
      if (!it->is_boolean()) scriptFail(path + ".available", "expected true or false");
      model->available = it->get<bool>();
    }
    if (auto it = j.find("latency"); it != j.end()) model->latency = seconds(*it, path + ".latency");
    if (auto it = j.find("answers"); it != j.end()) {
      if (!it->is_object()) scriptFail(path + ".answers", "expected an object from sentence to answer");
      for (auto& [prompt, a] : it->items()) model->answers[toUtf16(prompt)] = answerFrom(a, path + ".answers." + prompt);
    }
  } catch (const ScriptError& e) {
    error = e.message;
    return nullptr;
  }
  return model;
}

}  // namespace norv
