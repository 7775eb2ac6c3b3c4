#pragma once
// What the observer uses of the live-check engine: its six command handlers, and the callbacks the
// observer gives it when it creates it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"

namespace norv {

struct LiveCheckCallbacks {
  // Writes the payload unchanged as one line: the engine builds the whole {"liveCheck": {...}} object.
  std::function<void(const Json& payload)> emit;
  std::function<void(const std::u16string& text, std::int32_t pid)> paste;
  std::function<void(const std::u16string& text, std::int32_t pid)> insert;
  std::function<void()> restoreClipboard;
  // The observer's debug log (empty: none): says why a host command's body was dropped.
  std::function<void(const std::string& message)> log;
};

class LiveCheckCommands {
 public:
  virtual ~LiveCheckCommands() = default;
  virtual void handleCommand(const Json& command) = 0;
  virtual void handleApply(const Json& command) = 0;
  virtual void handleIgnore(const Json& command) = 0;
  virtual void handleAssistResult(const Json& command) = 0;
  virtual void handleReadabilityResult(const Json& command) = 0;
  virtual void handleSuggestResult(const Json& command) = 0;
};

using LiveCheckFactory = std::function<std::shared_ptr<LiveCheckCommands>(LiveCheckCallbacks)>;

namespace NorvLiveCheckTypes {
inline constexpr const char* commandType = "NORV_OBSERVER_LIVE_CHECK";
inline constexpr const char* applyType = "NORV_OBSERVER_LIVE_CHECK_APPLY";
inline constexpr const char* ignoreType = "NORV_OBSERVER_LIVE_CHECK_IGNORE";
inline constexpr const char* assistResultType = "NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT";
inline constexpr const char* readabilityResultType = "NORV_OBSERVER_LIVE_CHECK_READABILITY_RESULT";
inline constexpr const char* suggestResultType = "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT";
}  // namespace NorvLiveCheckTypes

}  // namespace norv
