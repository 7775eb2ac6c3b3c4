// Host protocol: the dispatcher of standard-input lines and the one writer of standard-output lines.
#include "observer/command_values.h"
#include "observer/norv_observer.h"

namespace norv {

using cmd::int32Of;
using cmd::member;

void NorvObserver::handleIncomingText(const std::string& line) {
  // Nobody reads our answers any more: the process is ending and starts nothing new.
  if (shell.outputGone) return;
  JsonLineRead read = readJsonLine(line, NorvLiveCheckLimits::readerCuts());
  if (read.cut) {
    // The huge lists of the host's answers are cut while they are read; any other line is read whole.
    const Json* type = read.value ? member(*read.value, "type") : nullptr;
    // Views of strings that `read` holds, not of a temporary.
    std::string_view name;
    if (type && type->is_string()) name = type->get_ref<const std::string&>();
    else if (read.commandType) name = *read.commandType;
    if (!NorvLiveCheckLimits::isCutAnswer(name)) read = readJsonLine(line);
  }
  const auto& [parsed, tooDeep, deepType, cut] = read;
  if (tooDeep && deepType) {
    // A command too deep to read is still a command: refused, never pasted.
    refuseDeepInputLine(*deepType, line.size());
    return;
  }
  // A line pasted by mistake (a typo in a command) is otherwise silent; the log says why, never the text.
  auto logPaste = [&](const char* why) {
    log("pasting a line that is not a command: " + std::to_string(line.size()) + " bytes, " + why);
  };
  if (!parsed || !parsed->is_object()) {
    logPaste(parsed ? "not a JSON object" : "not JSON");
    copyAndPaste(line, std::nullopt, std::nullopt);
    return;
  }
  const Json& command = *parsed;
  const Json* type = member(command, "type");
  if (type && type->is_string()) {
    const auto& t = type->get_ref<const std::string&>();
    if (t == healthCheckType) {
      const Json* id = member(command, "requestId");
      acknowledgeHealthCheck(id && id->is_string() ? std::optional<std::string>(id->get<std::string>())
                                                   : std::nullopt);
    } else if (t == NorvCaptureTypes::captureType) {
      handleCaptureCommand(command);
    } else if (t == NorvCaptureTypes::capturePermissionType) {
      handleCapturePermissionCommand(command);
    } else if (t == retrieveSelectionType) {
      handleRetrieveSelectionCommand(command);
    } else if (t == watchInputType) {
      handleWatchInputCommand(command);
    } else if (t == applyEditsType) {
      handleApplyEditsCommand(command);
    } else if (t == NorvLiveCheckTypes::commandType) {
      if (auto* engine = liveCheck()) engine->handleCommand(command);
    } else if (t == NorvLiveCheckTypes::applyType) {
      if (auto* engine = liveCheck()) engine->handleApply(command);
    } else if (t == NorvLiveCheckTypes::ignoreType) {
      if (auto* engine = liveCheck()) engine->handleIgnore(command);
    } else if (t == NorvLiveCheckTypes::assistResultType) {
      if (auto* engine = liveCheck()) engine->handleAssistResult(command);
    } else if (t == NorvLiveCheckTypes::readabilityResultType) {
      if (auto* engine = liveCheck()) engine->handleReadabilityResult(command);
    } else if (t == NorvLiveCheckTypes::suggestResultType) {
      if (auto* engine = liveCheck()) engine->handleSuggestResult(command);
    } else {
      log("ignored unknown command type=" + t);
    }
    return;
  }
  // An object without a string "type" is a paste request made from its keys.
  logPaste(type ? "\"type\" is not a string" : "no \"type\"");
  const Json* text = member(command, "text");
  const Json* html = member(command, "html");
  copyAndPaste(text && text->is_string() ? text->get<std::string>() : line,
               html && html->is_string() ? std::optional<std::string>(html->get<std::string>()) : std::nullopt,
               int32Of(member(command, "appPID"), false));
}

bool NorvObserver::writePayloadLine(const Json& payload, const WriteFailureReports& reports, const Json& context) {
  if (!payload.is_object() || !jsonIsFinite(payload)) {
    reportObserverError(reports.invalidCode, reports.invalidMessage, "error", context);
    return false;
  }
  JsonWriteResult written = writeJson(payload);
  switch (written.error) {
    case JsonWriteError::None:
      break;
    case JsonWriteError::Invalid:
      reportObserverError(reports.invalidCode, reports.invalidMessage, "error", context);
      return false;
    case JsonWriteError::SerializationFailed: {
      Json withError = context.is_object() ? context : Json::object();
      withError["error"] = written.description;
      reportObserverError(reports.serializationCode, reports.serializationMessage, "error", withError);
      return false;
    }
    case JsonWriteError::EncodingFailed:
      reportObserverError(reports.encodingCode, reports.encodingMessage, "error", context);
      return false;
  }
  written.text.push_back('\n');
  deps_.out->write(written.text);
  if (deps_.out->readerGone()) noteOutputGone();
  return true;
}

void NorvObserver::emitProtocolPayload(const Json& payload, const std::string& operation) {
  static const WriteFailureReports reports{
      "PROTOCOL_PAYLOAD_INVALID",           "protocol payload cannot be serialized",
      "PROTOCOL_PAYLOAD_SERIALIZATION_FAILED", "failed serializing protocol payload",
      "PROTOCOL_PAYLOAD_ENCODING_FAILED",   "failed encoding protocol payload"};
  writePayloadLine(payload, reports, Json{{"operation", operation}});
}

LiveCheckCommands* NorvObserver::liveCheck() {
  if (!shell.liveCheckEngine && deps_.makeLiveCheck) shell.liveCheckEngine = deps_.makeLiveCheck(makeLiveCheckCallbacks());
  return shell.liveCheckEngine.get();
}

}  // namespace norv
