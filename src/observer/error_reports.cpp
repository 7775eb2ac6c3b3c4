// Standard error: error reports, the debug log and the raw line writer.
#include "core/iso8601.h"
#include "core/text.h"
#include "observer/norv_observer.h"

namespace norv {

std::string NorvObserver::timestamp() const { return formatIso8601(loop_.unixSeconds()); }

void NorvObserver::writeStderr(const std::string& text) {
  if (!deps_.err) return;
  if (!text.empty() && text.back() == '\n') {
    deps_.err->write(text);
  } else {
    deps_.err->write(text + "\n");
  }
}

// Values are JSON already; only the keys of nested objects need keeping as they are.
Json NorvObserver::sanitizeObserverContext(const Json& context) {
  if (!context.is_object()) return Json::object();
  return context;
}

void NorvObserver::reportObserverError(const std::string& code, const std::string& message,
                                       const std::string& level, const Json& context) {
  std::string c = trimWhitespaceAndNewlines(code);
  if (c.empty()) c = "OBSERVER_ERROR_UNKNOWN";
  std::string m = trimWhitespaceAndNewlines(message);
  if (m.empty()) m = "Unknown observer error";
  std::string l = toLowerUnicode(trimWhitespaceAndNewlines(level));
  if (l != "debug" && l != "info" && l != "warning" && l != "error") l = "error";

  Json report = {{"source", errorSource}, {"code", c},           {"level", l},
                 {"message", m},          {"timestamp", timestamp()}, {"sequence", retrieval.sequence}};
  Json reduced = sanitizeObserverContext(context);
  if (!reduced.empty()) report["context"] = reduced;

  auto fallback = [&](const char* fixedCode, const char* fixedMessage, const std::string& second) {
    // Keys in a fixed order, not sorted: this line is written by hand.
    writeStderr(std::string(errorPrefix) + " {\"source\":\"" + errorSource + "\",\"code\":\"" + fixedCode +
                "\",\"level\":\"error\",\"message\":\"" + fixedMessage + "\"}");
    writeStderr(sanitizeUtf8(second));
  };
  if (!jsonIsFinite(report)) {
    fallback("OBSERVER_ERROR_SERIALIZATION_INVALID", "failed to serialize observer error payload", m);
    return;
  }
  JsonWriteResult written = writeJson(report);
  switch (written.error) {
    case JsonWriteError::None:
      writeStderr(std::string(errorPrefix) + " " + written.text);
      return;
    case JsonWriteError::Invalid:
      fallback("OBSERVER_ERROR_SERIALIZATION_INVALID", "failed to serialize observer error payload", m);
      return;
    case JsonWriteError::SerializationFailed:
      fallback("OBSERVER_ERROR_SERIALIZATION_FAILED", "failed serializing observer error payload",
               m + " (" + written.description + ")");
      return;
    case JsonWriteError::EncodingFailed:
      fallback("OBSERVER_ERROR_ENCODING_FAILED", "failed encoding observer error payload", m);
      return;
  }
}

void NorvObserver::log(const std::string& message) {
  if (!settings.debugEnabled) return;
  // Control characters are escaped so that no debug text can pose as another line.
  writeStderr("[NorvObserver " + timestamp() + " seq=" + std::to_string(retrieval.sequence) + "] " +
              escapeControlChars(message) + "\n");
}

}  // namespace norv
