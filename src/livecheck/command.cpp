// The host's live-check command: every command carries the whole configuration, so a command
// without "enabled": true switches checking off.
#include "livecheck/norv_live_check.h"

#include <algorithm>

#include "observer/command_values.h"

namespace norv {

namespace {

// A boolean member, or `fallback` when absent or of another type.
bool boolOr(const Json& command, const char* key, bool fallback) {
  const Json* v = cmd::member(command, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Why a member present in the command is not taken as given, or nothing when it is of its type.
std::optional<std::string> wrongType(const Json& command, const char* key, const char* needs, bool isType(const Json&),
                                     const char* effect) {
  const Json* v = cmd::member(command, key);
  if (!v || isType(*v)) return std::nullopt;
  return std::string(key) + " is not " + needs + ": " + effect;
}

bool isBoolean(const Json& v) { return v.is_boolean(); }
bool isStringList(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_string(); });
}
bool isObjectList(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_object(); });
}

}  // namespace

// The command's handling stays as it is; with the debug log on, each member of the wrong type is named.
void NorvLiveCheck::logWrongFieldTypes(const Json& command) {
  if (!fixed.callbacks.log) return;
  const std::optional<std::string> found[] = {
      wrongType(command, "enabled", "a boolean", isBoolean, "checking is off"),
      wrongType(command, "local", "a boolean", isBoolean, "taken as true"),
      wrongType(command, "check", "a boolean", isBoolean, "taken as false"),
      wrongType(command, "suggestions", "a boolean", isBoolean, "taken as false"),
      wrongType(command, "blockedBundleIDs", "a list of strings", isStringList, "no application is blocked"),
      wrongType(command, "actions", "a list of objects", isObjectList, "the earlier actions stay"),
      wrongType(command, "readabilityReset", "a boolean", isBoolean, "taken as false"),
      wrongType(command, "resetResults", "a boolean", isBoolean, "taken as false"),
      wrongType(command, "extensionHandoff", "a boolean", isBoolean, "taken as false"),
  };
  for (const auto& why : found)
    if (why) logDropped(NorvLiveCheckTypes::commandType, *why);
}

std::vector<NorvLiveCardAction> NorvLiveCheck::parseCardActions(const Json& actions) {
  std::vector<NorvLiveCardAction> parsed;
  for (const Json& entry : actions) {
    if (!entry.is_object()) continue;
    std::string id = cmd::stringOr(entry, "id");
    std::string label = cmd::stringOr(entry, "label");
    // Not trimmed: a blank id or label is still an id or label.
    if (id.empty() || label.empty()) continue;
    NorvLiveCardAction action{std::move(id), std::move(label), std::nullopt, std::nullopt};
    if (const Json* symbol = cmd::member(entry, "symbol"); symbol && symbol->is_string())
      action.symbol = symbol->get<std::string>();
    // Only a JSON number, cut toward zero; one out of range counts as absent.
    if (const Json* number = cmd::member(entry, "number"); number && number->is_number())
      if (auto n = cmd::int64Of(number, true)) action.number = *n;
    parsed.push_back(std::move(action));
  }
  return parsed;
}

void NorvLiveCheck::handleCommand(const Json& command) {
  if (!command.is_object()) return;
  logWrongFieldTypes(command);

  // 1. The host's block list, replaced on every command; a list with a non-string is absent.
  settings.blockedBundleIDs.clear();
  if (const Json* blocked = cmd::member(command, "blockedBundleIDs"); blocked && blocked->is_array()) {
    bool allStrings = true;
    for (const Json& id : *blocked) allStrings = allStrings && id.is_string();
    if (allStrings)
      for (const Json& id : *blocked) settings.blockedBundleIDs.insert(id.get<std::string>());
  }

  // 2. Card actions: kept when absent or not an array of objects.
  if (const Json* actions = cmd::member(command, "actions"); actions && actions->is_array()) {
    bool allObjects = true;
    for (const Json& a : *actions) allObjects = allObjects && a.is_object();
    if (allObjects) {
      auto parsed = parseCardActions(*actions);
      settings.cardActions = parsed.empty() ? std::vector<NorvLiveCardAction>{defaultAction} : std::move(parsed);
    }
  }

  // 3.
  if (cmd::flag(command, "readabilityReset")) {
    caches.style.clear();
    requests.styleRequested.clear();
  }

  // 4.-7. Settings act only when they change.
  bool suggestions = cmd::flag(command, "suggestions");
  bool check = cmd::flag(command, "check");
  bool local = boolOr(command, "local", true);
  bool fieldHeld = settings.enabled && held.field;
  if (local != settings.localCheck) {
    settings.localCheck = local;
    caches.spelling.clear();
    caches.grammar.clear();
    grammarQueue.grammarAttempts.clear();
    if (fieldHeld) scheduleCheck();
  }
  if (check != settings.serverCheck) {
    settings.serverCheck = check;
    caches.suggested.clear();
    requests.suggestRequested.clear();
    if (fieldHeld) {
      scheduleCheck();
      scheduleIdleCheck();
    }
  }
  if (suggestions != settings.suggestionsEnabled) {
    settings.suggestionsEnabled = suggestions;
    caches.suggested.clear();
    requests.suggestRequested.clear();
  }

  // 8.
  if (cmd::flag(command, "resetResults")) resetResults();

  // 9.
  bool handoff = cmd::flag(command, "extensionHandoff");
  if (handoff != settings.extensionHandoff) {
    settings.extensionHandoff = handoff;
    discovery.deferredField = nullptr;
  }

  // 10.
  overlay().actions = settings.cardActions;

  // 11.
  if (cmd::flag(command, "enabled")) {
    if (settings.enabled) {
      // Hands the current marks to the overlay again even when they did not change.
      marks.lastItems.clear();
      layout();
    } else {
      start();
    }
  } else {
    stop();
  }
}

}  // namespace norv
