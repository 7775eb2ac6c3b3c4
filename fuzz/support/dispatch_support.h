#pragma once
// What the dispatcher's fuzz targets share: a capture service that answers at once, the lines of an
// input handed to the observer, and the check of what it wrote.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/io.h"
#include "core/json.h"
#include "livecheck/norv_live_check.h"
#include "observer/norv_observer.h"

namespace norv::fuzzing {

class NoCapture final : public CaptureService {
 public:
  void captureAndRecognize(Rect, bool, std::function<void(CaptureOutcome)> completion) override {
    completion(CaptureError::captureFailed("fuzz"));
  }
  void warmUpRecognizer(std::function<void(WarmUpOutcome)> completion) override { completion(std::int64_t{1}); }
  bool hasScreenRecordingPermission() override { return true; }
  bool requestScreenRecordingPermission() override { return true; }
};

// The live-check engine the observer makes on first use, over the given language services.
inline void installLiveCheck(ObserverDeps& deps, EventLoop& loop, SpellChecker& spelling, LanguageIdentifier& languages) {
  NorvLiveCheckDeps liveCheckDeps;
  liveCheckDeps.loop = &loop;
  liveCheckDeps.platform = deps.platform;
  liveCheckDeps.spellChecker = &spelling;
  liveCheckDeps.languages = &languages;
  liveCheckDeps.makeRequestID = [n = 0]() mutable { return "REQ-" + std::to_string(++n); };
  deps.makeLiveCheck = [liveCheckDeps](LiveCheckCallbacks callbacks) -> std::shared_ptr<LiveCheckCommands> {
    return NorvLiveCheck::create(liveCheckDeps, std::move(callbacks));
  };
}

// Each line of the input (the last one may lack its line feed), as the reader hands it over.
inline void feedLines(NorvObserver& observer, const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t nl = input.find('\n', start);
    std::string raw = input.substr(start, nl == std::string::npos ? std::string::npos : nl - start + 1);
    observer.handleIncomingText(finishLine(raw));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

// Every standard-output line must be one JSON object in the one wire form (compact, keys sorted).
inline void checkOutput(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) std::abort();  // a line without its line feed
    std::string line = text.substr(start, nl - start);
    auto value = parseJsonLine(line);
    if (!value || !value->is_object()) std::abort();
    auto again = writeJson(*value);
    if (!again.ok() || again.text != line) std::abort();
    start = nl + 1;
  }
}

}  // namespace norv::fuzzing
