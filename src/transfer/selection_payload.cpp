// The three payloads about the user's selection (selection, capture miss, clear), the shown-selection
// state they keep, and the confirmed clear that follows a retrieval that found nothing.
#include <cmath>

#include "core/text.h"
#include "observer/norv_observer.h"
#include "transfer/in_place_edit.h"

namespace norv {

namespace {

Json positionJson(Point p) { return Json{{"x", p.x}, {"y", p.y}}; }

}  // namespace

std::optional<NorvObserver::ClearReason> NorvObserver::clearReason(std::string_view raw) {
  if (raw == "movement") return ClearReason::movement;
  if (raw == "paste") return ClearReason::paste;
  if (raw == "fallback-confirmed") return ClearReason::fallbackConfirmed;
  return std::nullopt;
}

std::optional<NorvObserver::ClearConfidence> NorvObserver::clearConfidence(std::string_view raw) {
  if (raw == "medium") return ClearConfidence::medium;
  if (raw == "high") return ClearConfidence::high;
  return std::nullopt;
}

const char* NorvObserver::rawValue(ClearReason reason) {
  switch (reason) {
    case ClearReason::movement: return "movement";
    case ClearReason::paste: return "paste";
    case ClearReason::fallbackConfirmed: return "fallback-confirmed";
  }
  return "movement";
}

const char* NorvObserver::rawValue(ClearConfidence confidence) {
  return confidence == ClearConfidence::medium ? "medium" : "high";
}

Point NorvObserver::eventPosition() { return gestures.mouseUpPosition ? *gestures.mouseUpPosition : legacyMouseTopLeftPoint(); }

void NorvObserver::emit(const std::string& text, std::optional<bool> isEditable, const std::optional<std::string>& html) {
  if (!hasContent(text)) {
    writeStderr("selected is empty");
    return;
  }
  cancelPendingFallbackClear();
  // The user's text never reaches the log: its size and a hash name it.
  log("selected text ===> length=" + std::to_string(toUtf16(text).size()) + " hash=" + shortHash(text));

  Point position = eventPosition();
  Json payload{{"text", text},
               {"position", positionJson(position)},
               {"bundleID", selectionCapture.lastContextBundleID},
               {"urls", selectionCapture.lastContextURLs},
               {"address", selectionCapture.lastContextAddress},
               {"trigger", retrieval.selectionTrigger}};
  if (isEditable) payload["isEditable"] = *isEditable;
  if (html) payload["html"] = *html;
  if (!gestures.selectionModifiers.empty()) payload["modifiers"] = gestures.selectionModifiers;
  std::optional<Json> window = currentWindowInfo();
  if (window) payload["window"] = *window;

  const Json context{{"trigger", retrieval.selectionTrigger}};
  JsonWriteResult written;
  if (payload.is_object() && jsonIsFinite(payload)) written = writeJson(payload);
  if (!payload.is_object() || !jsonIsFinite(payload) || written.error != JsonWriteError::None) {
    // The common writer owns the mapping of each failure to its report.
    static const WriteFailureReports kSelectionReports{
        "EMIT_PAYLOAD_INVALID",           "selection payload cannot be serialized",
        "EMIT_PAYLOAD_SERIALIZATION_FAILED", "failed serializing selection payload",
        "EMIT_PAYLOAD_ENCODING_FAILED",   "failed encoding selection payload"};
    writePayloadLine(payload, kSelectionReports, context);
    return;
  }
  if (payloads.lastSentJSON && *payloads.lastSentJSON == written.text && payloads.lastSentSequence == retrieval.sequence) return;
  deps_.out->write(written.text + "\n");

  payloads.lastSentJSON = std::move(written.text);
  payloads.lastSentSequence = retrieval.sequence;
  gestures.lastHadSelection = true;
  payloads.lastEmittedTrigger = retrieval.selectionTrigger;
  payloads.lastEmittedPID = appContext.selectionAppPID ? appContext.selectionAppPID : frontmostPID();
  payloads.selectionTarget.reset();
  if (isEditable == true)
    if (auto target = NorvInPlaceEdit::captureTarget(*platform_.accessibility, payloads.lastEmittedPID))
      payloads.selectionTarget = std::move(*target);
  gestures.selectionAnchor = position;
  gestures.selectionTimestamp = loop_.now();
  gestures.lastMovementCheckTime = gestures.selectionTimestamp;
  for (auto& item : retrieval.retrievalTimers) item->cancel();
  retrieval.retrievalTimers.clear();
  if (window) appContext.lastWindowInfo = std::move(window);
}

void NorvObserver::emitCaptureMiss() {
  emitProtocolPayload(Json{{"captureMiss", true}, {"trigger", appContext.retrievalTrigger}, {"position", positionJson(eventPosition())}},
                      "capture-miss");
}

bool NorvObserver::isActionTrigger(const std::string& trigger) {
  std::string t = toLowerUnicode(trimWhitespaceAndNewlines(trigger));
  return t == "explain" || t == "prompts" || t == "fix-it" || t == "fix_it";
}

void NorvObserver::scheduleConfirmedFallbackClear() {
  cancelPendingFallbackClear();
  const std::uint64_t token = ++payloads.fallbackClearToken;
  const std::uint64_t scheduledSequence = retrieval.sequence;
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  payloads.pendingFallbackClearWork = loop_.postDelayed(fallbackClearConfirmDelay, [weak, token, scheduledSequence] {
    if (auto self = weak.lock()) self->runConfirmedFallbackClear(token, scheduledSequence);
  });
}

void NorvObserver::runConfirmedFallbackClear(std::uint64_t token, std::uint64_t scheduledSequence) {
  // Overtaken by a newer retrieval, schedule, written selection or clear.
  if (payloads.fallbackClearToken != token || retrieval.sequence != scheduledSequence || !retrieval.emitOnCapture ||
      retrieval.emitOnCaptureSequence != scheduledSequence)
    return;
  if (captureSelectedText(false, false)) {
    log("fallback clear skipped: selection recovered");
  } else if (shouldEmitConfirmedFallbackClear()) {
    emitEmptyIfNeeded(ClearReason::fallbackConfirmed, ClearConfidence::medium);
  } else {
    log("fallback clear skipped: context gate failed");
  }
  if (payloads.fallbackClearToken == token) payloads.pendingFallbackClearWork.reset();
}

bool NorvObserver::shouldEmitConfirmedFallbackClear() {
  if (!gestures.lastHadSelection || !gestures.selectionAnchor) return false;
  double age = secondsBetween(gestures.selectionTimestamp, loop_.now());
  if (!(age >= 0 && age <= fallbackClearMaxAge)) return false;
  if (isActionTrigger(retrieval.selectionTrigger)) return false;
  if (retrieval.selectionTrigger != payloads.lastEmittedTrigger) return false;
  std::optional<std::int32_t> current = appContext.selectionAppPID ? appContext.selectionAppPID : frontmostPID();
  if (!payloads.lastEmittedPID || !current || *payloads.lastEmittedPID != *current) return false;
  Point p = eventPosition();
  return std::fabs(p.x - gestures.selectionAnchor->x) <= fallbackClearMaxDistanceX &&
         std::fabs(p.y - gestures.selectionAnchor->y) <= fallbackClearMaxDistanceY;
}

void NorvObserver::emitEmptyIfNeeded(ClearReason reason, ClearConfidence confidence) {
  cancelPendingFallbackClear();
  Json payload{{"text", ""},
               {"position", positionJson(eventPosition())},
               {"trigger", retrieval.selectionTrigger},
               {"clearReason", rawValue(reason)},
               {"clearConfidence", rawValue(confidence)}};
  if (!gestures.selectionModifiers.empty()) payload["modifiers"] = gestures.selectionModifiers;
  // A clear that cannot be written is dropped without a report.
  if (jsonIsFinite(payload)) {
    JsonWriteResult written = writeJson(payload);
    if (written.error == JsonWriteError::None &&
        !(payloads.lastSentJSON && *payloads.lastSentJSON == written.text && payloads.lastSentSequence == retrieval.sequence)) {
      deps_.out->write(written.text + "\n");
      payloads.lastSentJSON = std::move(written.text);
      payloads.lastSentSequence = retrieval.sequence;
    }
  }
  gestures.lastHadSelection = false;
  gestures.selectionAnchor.reset();
  gestures.selectionTimestamp = 0;
  gestures.mouseUpPosition.reset();
  gestures.selectionModifiers.clear();
  retrieval.selectionTrigger = defaultMouseTrigger;
}

void NorvObserver::emitEmptyIfNeeded(const std::string& reason, const std::string& confidence) {
  auto r = clearReason(reason);
  auto c = clearConfidence(confidence);
  if (!r || !c) {
    log("clear ignored: unknown reason=" + reason + " confidence=" + confidence);
    return;
  }
  emitEmptyIfNeeded(*r, *c);
}

}  // namespace norv
