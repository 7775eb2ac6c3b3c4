// Host commands on another application's text: read the selection now, and apply edits in place.
#include <algorithm>

#include "core/text.h"
#include "observer/command_values.h"
#include "observer/norv_observer.h"
#include "transfer/in_place_edit.h"

namespace norv {

using cmd::member;

namespace {

// "pid": a JSON number cut to a whole number; one that is not finite or does not fit 32 bits is
// read like a missing one.
std::int32_t pidOf(const Json& command) { return cmd::int32Of(member(command, "pid"), true).value_or(0); }

}  // namespace

void NorvObserver::handleRetrieveSelectionCommand(const Json& command) {
  const std::string requestId = cmd::stringOr(command, "requestId");
  auto captured = captureSelectedText(true, true);
  Point pointer = legacyMouseTopLeftPoint();
  Json answer{{"type", retrieveSelectionAckType},
              {"requestId", requestId},
              {"status", "ok"},
              {"text", captured ? captured->text : std::string()},
              {"bundleID", selectionCapture.lastContextBundleID},
              {"position", Json{{"x", pointer.x}, {"y", pointer.y}}},
              {"timestamp", timestamp()}};
  if (captured && captured->isEditable) answer["isEditable"] = *captured->isEditable;
  if (auto window = currentWindowInfo()) answer["window"] = *window;
  if (captured && captured->isEditable == true) {
    auto target = NorvInPlaceEdit::captureTarget(*platform_.accessibility, focusedAppInfo().pid);
    payloads.selectionTarget = std::move(target);
  }
  emitProtocolPayload(answer, "retrieve-selection-ack");
}

void NorvObserver::handleApplyEditsCommand(const Json& command) {
  const std::string requestId = cmd::stringOr(command, "requestId");
  const double start = loop_.now();
  const std::int32_t pid = pidOf(command);
  double settleMs = doubleValue(member(command, "settleMs")).value_or(1000 * NorvInPlaceEdit::defaultSettle);
  double settle = std::min(std::max(settleMs / 1000, 0.0), NorvInPlaceEdit::maxSettle);

  NorvInPlaceOutcome outcome = NorvInPlaceOutcome::failed(InPlaceCode::InvalidRequest);
  std::string invalid;  // which field of the request is wrong, for the debug log
  std::optional<std::int32_t> editedPID;
  const Json* original = member(command, "original");
  const Json* expected = member(command, "text");
  if (!original || !original->is_string()) {
    invalid = "original must be a string";
  } else if (!expected || !expected->is_string()) {
    invalid = "text must be a string";
  } else {
    if (auto edits = NorvInPlaceEdit::parseEdits(member(command, "edits"), &invalid)) {
      const std::optional<NorvSelectionTarget> target = payloads.selectionTarget;
      if (!target || (pid != 0 && target->pid != pid)) {
        outcome = NorvInPlaceOutcome::failed(InPlaceCode::NoTarget);
      } else {
        editedPID = target->pid;
        suspendEventTap();
        outcome = NorvInPlaceEdit::apply(*platform_.accessibility, loop_, *target,
                                         toUtf16(original->get_ref<const std::string&>()),
                                         toUtf16(expected->get_ref<const std::string&>()), *edits, settle);
        resumeEventTap();
      }
    }
  }
  if (editedPID && (outcome.ok || outcome.changed)) {
    emitEmptyIfNeeded(ClearReason::paste, ClearConfidence::high);
    activateApplication(*editedPID);
  }
  // The answer's keys are fixed, so which field was wrong goes to the debug log only.
  log("apply edits code=" + outcome.code + " applied=" + std::to_string(outcome.applied) +
      (invalid.empty() ? "" : ": " + invalid));
  double elapsedMs = std::max(0.0, (loop_.now() - start) * 1000);
  Json answer{{"type", applyEditsAckType},
              {"requestId", requestId},
              {"status", outcome.ok ? "ok" : "error"},
              {"code", outcome.code},
              {"changed", outcome.changed},
              {"applied", outcome.applied},
              {"repaired", outcome.repaired},
              {"durationMs", static_cast<std::int64_t>(std::min(elapsedMs, 9.0e15))}};
  emitProtocolPayload(answer, "apply-edits-ack");
}

}  // namespace norv
