#pragma once
// What the observer uses of the live-check engine: its six command handlers, and the callbacks the
// observer gives it when it creates it.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/json.h"

namespace norv {

struct LiveCheckCallbacks {
  // Writes the payload unchanged as one line: the engine builds the whole {"liveCheck": {...}} object.
  std::function<void(const Json& payload)> emit;
  // Pastes `text` into application `pid`; `goOn`, when given, is asked right before the keystroke, and
  // when it answers false nothing is sent and the user's clipboard comes back. True when the keystroke
  // went out.
  std::function<bool(const std::u16string& text, std::int32_t pid, const std::function<bool()>& goOn)> paste;
  std::function<void(const std::u16string& text, std::int32_t pid)> insert;
  std::function<void()> restoreClipboard;
  // Our last paste is no longer wanted but may still be on its way: the clipboard carries nothing (no
  // items, so a paste inserts nothing and removes no selection) until the paste's guard time has
  // passed, then the user's clipboard comes back. A restoreClipboard meanwhile changes nothing. Does
  // nothing once someone else has written to the clipboard.
  std::function<void()> withdrawPaste;
  // True once the process is stopping on a signal: nothing more may be typed or selected. A paste
  // already on its way is still watched until it lands (then restoreClipboard) or its guard time ends.
  std::function<bool()> stopping;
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

// How much of one host answer is read; the rest is dropped with one debug line per answer. Hosts send
// a few entries; these limits are far above that, and above what the marks and the card can show.
namespace NorvLiveCheckLimits {
// "results" of a suggestion or readability answer (requests ask for at most 40 sentences).
inline constexpr std::size_t answerSentences = 200;
// "suggestions" or "highlights" of one sentence (a sentence asked for suggestions has at most 600
// UTF-16 units: 200 is a mark on every word even of two letters).
inline constexpr std::size_t sentenceEntries = 200;
// "options" of an assist answer (a card shows 26 on a 900-pt screen; 100 would need one near 3,000 pt).
inline constexpr std::size_t assistOptions = 100;
// The reader's cuts of those lists: each keeps one element past its limit, so that the engine still
// sees the limit passed and says so.
std::span<const JsonListCut> readerCuts();
// True for the three answers that the cuts are for.
bool isCutAnswer(std::string_view type);
}  // namespace NorvLiveCheckLimits

}  // namespace norv
