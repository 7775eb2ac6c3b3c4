// Health check, capture, permission and the recognizer warm-up announcement.
#include <cmath>

#include "core/text.h"
#include "observer/command_values.h"
#include "observer/norv_observer.h"

namespace norv {

NorvObserver::HealthState NorvObserver::currentHealthCheck() {
  std::vector<std::string> issues;
  if (!shell.accessibilityTrusted || !platform_.accessibility->isProcessTrusted()) {
    issues.push_back("accessibility-permission-missing");
  }
  if (!tapState.eventTap) issues.push_back("event-tap-unavailable");
  if (issues.empty()) return {"ok", "observer healthy", {}};
  std::string joined;
  for (const auto& issue : issues) joined += (joined.empty() ? "" : ", ") + issue;
  return {"error", "observer unhealthy: " + joined, issues};
}

void NorvObserver::acknowledgeHealthCheck(const std::optional<std::string>& requestId) {
  HealthState health = currentHealthCheck();
  Json ack = {{"type", healthCheckAckType},
              {"status", health.status},
              {"message", health.message},
              {"issues", health.issues},
              {"timestamp", timestamp()}};
  if (requestId) {
    std::string trimmed = trimWhitespaceAndNewlines(*requestId);
    if (!trimmed.empty()) ack["requestId"] = trimmed;
  }
  static const WriteFailureReports reports{
      "HEALTH_CHECK_ACK_INVALID",           "health check ack payload cannot be serialized",
      "HEALTH_CHECK_ACK_SERIALIZATION_FAILED", "failed serializing health check ack payload",
      "HEALTH_CHECK_ACK_ENCODING_FAILED",   "failed encoding health check ack payload"};
  writePayloadLine(ack, reports, Json::object());
}

std::optional<double> NorvObserver::doubleValue(const Json* value) {
  if (!value) return std::nullopt;
  // Booleans count as the numbers 1 and 0, as the host's JSON reader has always delivered them.
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (!value->is_number()) return std::nullopt;
  double d = value->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

using cmd::flag;
using cmd::stringOr;

void NorvObserver::handleCaptureCommand(const Json& command) {
  std::string requestId = stringOr(command, "requestId", "");
  bool includeImage = flag(command, "includeImage");
  std::optional<Rect> region;
  auto r = command.find("region");
  if (r != command.end() && r->is_object()) {
    double values[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    bool all = true;
    for (int i = 0; i < 4 && all; ++i) {
      auto it = r->find(keys[i]);
      auto v = doubleValue(it == r->end() ? nullptr : &*it);
      if (!v) all = false;
      else values[i] = *v;
    }
    if (all) region = Rect{values[0], values[1], values[2], values[3]};
  }
  if (!region) {
    emitCaptureErrorAck(requestId, "CAPTURE_INVALID_REGION", "capture region must provide numeric x/y/width/height");
    return;
  }
  if (!deps_.capture) {
    CaptureError unavailable = CaptureError::captureFailed("unavailable");
    emitCaptureErrorAck(requestId, unavailable.code(), unavailable.message());
    return;
  }
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  EventLoop* loop = deps_.loop;
  ++shell.pendingCaptureAnswers;
  deps_.capture->captureAndRecognize(*region, includeImage, [weak, loop, requestId](CaptureOutcome outcome) {
    // Always through the main queue, even when called during the handler.
    loop->post([weak, requestId, outcome = std::move(outcome)] {
      auto self = weak.lock();
      if (!self) return;
      if (auto* error = std::get_if<CaptureError>(&outcome)) {
        self->emitCaptureErrorAck(requestId, error->code(), error->message());
      } else {
        self->emitCaptureSuccessAck(requestId, std::get<CaptureResult>(outcome));
      }
      if (self->shell.pendingCaptureAnswers > 0) --self->shell.pendingCaptureAnswers;
      self->maybeExit();
    });
  });
}

void NorvObserver::emitCaptureSuccessAck(const std::string& requestId, const CaptureResult& capture) {
  Json lines = Json::array();
  for (const auto& line : capture.lines) {
    lines.push_back({{"text", line.text},
                     {"confidence", line.confidence},
                     {"box", {{"x", line.box.x}, {"y", line.box.y}, {"width", line.box.width}, {"height", line.box.height}}}});
  }
  Json ack = {{"type", NorvCaptureTypes::captureAckType},
              {"requestId", requestId},
              {"status", "ok"},
              {"text", capture.text},
              {"lines", lines},
              {"imageSize", {{"width", capture.imageWidth}, {"height", capture.imageHeight}}},
              {"timings", {{"captureMs", capture.captureMs}, {"ocrMs", capture.ocrMs}}},
              {"timestamp", timestamp()}};
  if (capture.imageBase64) ack["imageBase64"] = *capture.imageBase64;
  emitProtocolPayload(ack, "capture-ack");
}

void NorvObserver::emitCaptureErrorAck(const std::string& requestId, const std::string& code,
                                       const std::string& message) {
  emitProtocolPayload({{"type", NorvCaptureTypes::captureAckType},
                       {"requestId", requestId},
                       {"status", "error"},
                       {"code", code},
                       {"message", message},
                       {"timestamp", timestamp()}},
                      "capture-error-ack");
}

void NorvObserver::handleCapturePermissionCommand(const Json& command) {
  std::string requestId = stringOr(command, "requestId", "");
  bool request = flag(command, "request");
  bool granted = false;
  if (deps_.capture) {
    granted = request ? deps_.capture->requestScreenRecordingPermission()
                      : deps_.capture->hasScreenRecordingPermission();
  }
  emitProtocolPayload({{"type", NorvCaptureTypes::capturePermissionAckType},
                       {"requestId", requestId},
                       {"granted", granted},
                       {"timestamp", timestamp()}},
                      "capture-permission-ack");
}

void NorvObserver::warmUpRecognizer() {
  if (!deps_.capture) return;
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  EventLoop* loop = deps_.loop;
  deps_.capture->warmUpRecognizer([weak, loop](WarmUpOutcome outcome) {
    loop->post([weak, outcome = std::move(outcome)] {
      auto self = weak.lock();
      if (!self) return;
      Json announcement = {{"type", ocrReadyType}, {"timestamp", self->timestamp()}};
      if (auto* error = std::get_if<CaptureError>(&outcome)) {
        announcement["status"] = "error";
        announcement["code"] = error->code();
        announcement["message"] = error->message();
      } else {
        announcement["status"] = "ok";
        announcement["durationMs"] = std::get<std::int64_t>(outcome);
      }
      self->emitProtocolPayload(announcement, "ocr-ready");
    });
  });
}

}  // namespace norv
