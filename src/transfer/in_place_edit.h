#pragma once
// Edits written into another application's text element through Accessibility, without the clipboard,
// and verified against what the element really holds afterwards.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/json.h"
#include "platform/accessibility.h"

namespace norv {

struct NorvTextEdit {
  std::int64_t start = 0;  // UTF-16 units into the original
  std::int64_t end = 0;
  std::u16string text;
  bool operator==(const NorvTextEdit&) const = default;
};

struct NorvSelectionTarget {
  std::int32_t pid = 0;
  AXElement element;
  AXRange range;
  bool operator==(const NorvSelectionTarget&) const = default;
};

struct NorvInPlaceOutcome {
  bool ok = false;
  bool changed = false;
  std::string code;
  std::int64_t applied = 0;
  bool repaired = false;
  // How many units longer the element's text became through the edits (ok outcomes): the expected
  // text's length difference, unless the element stores it in another normalization form.
  std::int64_t lengthChange = 0;
  static NorvInPlaceOutcome failed(std::string code, bool changed = false, std::int64_t applied = 0) {
    return {false, changed, std::move(code), applied, false, 0};
  }
};

namespace InPlaceCode {
inline constexpr const char* Ok = "IN_PLACE_OK";
inline constexpr const char* Repaired = "IN_PLACE_REPAIRED";
inline constexpr const char* InvalidEdits = "IN_PLACE_INVALID_EDITS";
inline constexpr const char* WebContent = "IN_PLACE_WEB_CONTENT";
inline constexpr const char* Unreadable = "IN_PLACE_UNREADABLE";
inline constexpr const char* Unsupported = "IN_PLACE_UNSUPPORTED";
inline constexpr const char* SelectionMoved = "IN_PLACE_SELECTION_MOVED";
inline constexpr const char* Rejected = "IN_PLACE_REJECTED";
inline constexpr const char* NoEffect = "IN_PLACE_NO_EFFECT";
inline constexpr const char* VerifyUnreadable = "IN_PLACE_VERIFY_UNREADABLE";
inline constexpr const char* VerifyFailed = "IN_PLACE_VERIFY_FAILED";
inline constexpr const char* InvalidRequest = "IN_PLACE_INVALID_REQUEST";
inline constexpr const char* NoTarget = "IN_PLACE_NO_TARGET";
}  // namespace InPlaceCode

// Static operations; every call stands alone. `ax` and `loop` are the platform and the main loop
// (the loop gives the clock and the blocking sleeps).
namespace NorvInPlaceEdit {
inline constexpr const char* applyEditsType = "NORV_OBSERVER_APPLY_EDITS";
inline constexpr const char* applyEditsAckType = "NORV_OBSERVER_APPLY_EDITS_ACK";
inline constexpr double defaultSettle = 0.1;
inline constexpr double maxSettle = 0.5;
inline constexpr std::uint32_t settlePoll = 5000;  // microseconds
inline constexpr float messagingTimeout = 0.5f;
inline constexpr int maxAncestorDepth = 200;
bool isWebAttribute(const std::string& name);

std::optional<AXElement> focusedElement(Accessibility& ax, std::optional<std::int32_t> pid);
std::optional<NorvSelectionTarget> captureTarget(Accessibility& ax, std::optional<std::int32_t> pid);
std::optional<AXRange> selectedRange(Accessibility& ax, const AXElement& element);
std::optional<std::u16string> value(Accessibility& ax, const AXElement& element);
bool isSettable(Accessibility& ax, const AXElement& element, const std::string& attribute);
bool isWebContent(Accessibility& ax, const AXElement& element);
// Null or anything malformed anywhere refuses the whole list, and `why` (when given) names the wrong
// field: "edits[1].text must be a string". Offsets must be finite and below 2^53.
std::optional<std::vector<NorvTextEdit>> parseEdits(const Json* value, std::string* why = nullptr);
// Edits applied from the end; the caller guarantees they lie inside `text`.
std::u16string apply(const std::vector<NorvTextEdit>& edits, std::u16string_view text);
bool editsAreValid(const std::vector<NorvTextEdit>& edits, std::int64_t originalLength);
// Offset of `original` in `value`: inside the range's window, else unique in the whole value.
std::optional<std::int64_t> locate(std::u16string_view original, std::u16string_view value, AXRange near);
// `maySelect`, when given, is asked right before each selection or caret write, with its range; false
// stops the writes. With `othersWrite` (a field other programs may write into while a fix runs): the
// field is read right before each selection and each text write and must still read as the edits so
// far left it; each edit must show before the next one's selection is written (else the remaining
// edits are skipped); and a field that reads as expected with one text arrived away from the edited
// stretch is taken as expected.
NorvInPlaceOutcome apply(Accessibility& ax, EventLoop& loop, const NorvSelectionTarget& target,
                         const std::u16string& original, const std::u16string& expected,
                         const std::vector<NorvTextEdit>& edits, double settle,
                         const std::function<bool(const AXRange&)>& maySelect = nullptr, bool othersWrite = false);
}  // namespace NorvInPlaceEdit

}  // namespace norv
