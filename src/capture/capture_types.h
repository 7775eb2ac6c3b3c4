#pragma once
// Records of screen capture and text recognition, and the service the observer's commands call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace norv {

struct CaptureLine {
  std::string text;
  double confidence = 0;
  Rect box;  // normalized to 0...1 of the image, top-left origin
};

struct CaptureResult {
  std::string text;
  std::vector<CaptureLine> lines;
  std::int64_t imageWidth = 0;
  std::int64_t imageHeight = 0;
  std::optional<std::string> imageBase64;
  std::int64_t captureMs = 0;
  std::int64_t ocrMs = 0;
};

struct CaptureError {
  enum class Kind { InvalidRegion, CaptureFailed, OcrFailed, PermissionMissing };
  Kind kind = Kind::CaptureFailed;
  std::string detail;

  static CaptureError invalidRegion(std::string d) { return {Kind::InvalidRegion, std::move(d)}; }
  static CaptureError captureFailed(std::string d) { return {Kind::CaptureFailed, std::move(d)}; }
  static CaptureError ocrFailed(std::string d) { return {Kind::OcrFailed, std::move(d)}; }
  static CaptureError permissionMissing() { return {Kind::PermissionMissing, {}}; }

  std::string code() const {
    switch (kind) {
      case Kind::InvalidRegion: return "CAPTURE_INVALID_REGION";
      case Kind::CaptureFailed: return "CAPTURE_FAILED";
      case Kind::OcrFailed: return "OCR_FAILED";
      case Kind::PermissionMissing: return "CAPTURE_PERMISSION_MISSING";
    }
    return "CAPTURE_FAILED";
  }
  std::string message() const {
    switch (kind) {
      case Kind::InvalidRegion: return "invalid capture region: " + detail;
      case Kind::CaptureFailed: return "screen capture failed: " + detail;
      case Kind::OcrFailed: return "text recognition failed: " + detail;
      case Kind::PermissionMissing: return "screen recording permission missing; enable Screen Recording for Norv";
    }
    return detail;
  }
};

using CaptureOutcome = std::variant<CaptureResult, CaptureError>;
using WarmUpOutcome = std::variant<std::int64_t, CaptureError>;  // elapsed whole milliseconds

namespace NorvCaptureTypes {
inline constexpr const char* captureType = "NORV_OBSERVER_CAPTURE";
inline constexpr const char* captureAckType = "NORV_OBSERVER_CAPTURE_ACK";
inline constexpr const char* capturePermissionType = "NORV_OBSERVER_CAPTURE_PERMISSION";
inline constexpr const char* capturePermissionAckType = "NORV_OBSERVER_CAPTURE_PERMISSION_ACK";
}  // namespace NorvCaptureTypes

// What the observer's capture, permission and warm-up handlers use of screen capture.
class CaptureService {
 public:
  virtual ~CaptureService() = default;
  // Checks the region and the permission synchronously (completing on the caller's thread), then
  // works off the caller's thread; the completion is called exactly once, never via the main queue.
  virtual void captureAndRecognize(Rect region, bool includeImage,
                                   std::function<void(CaptureOutcome)> completion) = 0;
  virtual void warmUpRecognizer(std::function<void(WarmUpOutcome)> completion) = 0;
  virtual bool hasScreenRecordingPermission() = 0;
  virtual bool requestScreenRecordingPermission() = 0;
};

}  // namespace norv
