// Global hotkeys from NORV_OBSERVER_SHORTCUTS, matched on key-down by key position.
#include <algorithm>
#include <string_view>

#include "core/text.h"
#include "observer/norv_observer.h"

namespace norv {

namespace {

// Virtual key codes of the ANSI keyboard: a token names a key position, whatever the layout.
struct KeyToken {
  std::int64_t code;
  const char* token;
};
constexpr KeyToken kKeyCodeTokenMap[] = {
    {0, "A"},  {1, "S"},  {2, "D"},  {3, "F"},  {4, "H"},  {5, "G"},  {6, "Z"},  {7, "X"},  {8, "C"},  {9, "V"},
    {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {18, "1"}, {19, "2"}, {20, "3"},
    {21, "4"}, {22, "6"}, {23, "5"}, {25, "9"}, {26, "7"}, {28, "8"}, {29, "0"}, {31, "O"}, {32, "U"}, {34, "I"},
    {35, "P"}, {37, "L"}, {38, "J"}, {40, "K"}, {45, "N"}, {46, "M"}, {49, "SPACE"},
};
static_assert(std::size(kKeyCodeTokenMap) == 37);

// Indexed by key code for the callback's path; codes outside 0..49 have no token.
struct TokenTable {
  const char* byCode[50] = {};
  constexpr TokenTable() {
    for (const auto& k : kKeyCodeTokenMap) byCode[k.code] = k.token;
  }
};
constexpr TokenTable kTokenTable;

constexpr std::int64_t kEscapeKeyCode = 53;

}  // namespace

const char* NorvObserver::keyTokenForCode(std::int64_t keyCode) {
  if (keyCode < 0 || keyCode >= static_cast<std::int64_t>(std::size(kTokenTable.byCode))) return nullptr;
  return kTokenTable.byCode[keyCode];
}

bool NorvObserver::isValidHotkeyKeyToken(const std::string& token) {
  return std::any_of(std::begin(kKeyCodeTokenMap), std::end(kKeyCodeTokenMap),
                     [&](const KeyToken& k) { return token == k.token; });
}

std::pair<std::vector<NorvObserver::HotkeyBinding>, std::string> NorvObserver::parseHotkeyBindings(
    const std::optional<std::string>& raw) {
  if (!raw || trimWhitespaceAndNewlines(*raw).empty()) return {{}, "none"};
  auto parsed = parseJsonDocument(*raw);
  if (!parsed || !parsed->is_object()) return {{}, "invalid"};
  for (const auto& [name, combo] : parsed->items()) {
    if (!combo.is_string()) return {{}, "invalid"};
  }
  std::vector<HotkeyBinding> bindings;
  for (const auto& [name, combo] : parsed->items()) {
    if (auto b = parseHotkeyBinding(name, combo.get<std::string>())) bindings.push_back(std::move(*b));
  }
  std::stable_sort(bindings.begin(), bindings.end(),
                   [](const HotkeyBinding& a, const HotkeyBinding& b) { return a.trigger < b.trigger; });
  if (bindings.empty()) return {{}, "empty"};
  return {std::move(bindings), "env"};
}

std::optional<NorvObserver::HotkeyBinding> NorvObserver::parseHotkeyBinding(const std::string& trigger,
                                                                            const std::string& combo) {
  std::string name = trimWhitespaceAndNewlines(trigger);
  if (name.empty()) return std::nullopt;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= combo.size()) {
    std::size_t plus = combo.find('+', start);
    std::size_t end = plus == std::string::npos ? combo.size() : plus;
    std::string piece = toUpperUnicode(trimWhitespaceAndNewlines(std::string_view(combo).substr(start, end - start)));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // A key alone is not a hotkey.
  if (pieces.size() < 2) return std::nullopt;
  HotkeyBinding binding;
  binding.trigger = std::move(name);
  binding.key = pieces.back();
  if (!isValidHotkeyKeyToken(binding.key)) return std::nullopt;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const std::string& w = pieces[i];
    if (w == "CTRL" || w == "CONTROL") binding.control = true;
    else if (w == "SHIFT") binding.shift = true;
    else if (w == "ALT" || w == "OPTION") binding.option = true;
    else if (w == "CMD" || w == "COMMAND" || w == "META") binding.command = true;
    else return std::nullopt;
  }
  if (!binding.control && !binding.shift && !binding.option && !binding.command) return std::nullopt;
  return binding;
}

const char* NorvObserver::eventKeyToken(const InputEvent& event) { return keyTokenForCode(event.keyCode); }

const NorvObserver::HotkeyBinding* NorvObserver::matchingHotkeyBinding(const InputEvent& event) const {
  const char* token = eventKeyToken(event);
  if (!token) return nullptr;
  bool control = (event.flags & EventFlags::Control) != 0;
  bool shift = (event.flags & EventFlags::Shift) != 0;
  bool option = (event.flags & EventFlags::Option) != 0;
  bool command = (event.flags & EventFlags::Command) != 0;
  for (const auto& b : hotkeys.bindings) {
    if (b.control == control && b.shift == shift && b.option == option && b.command == command && b.key == token) {
      return &b;
    }
  }
  return nullptr;
}

void NorvObserver::handleKeyDown(const InputEvent& event) {
  if (event.autorepeat) return;
  if (tapState.dragTrackingActive && event.keyCode == kEscapeKeyCode) {
    cancelDragTracking();
    return;
  }
  const HotkeyBinding* binding = matchingHotkeyBinding(event);
  if (!binding) return;
  // Copied: the retrieval below must not depend on the list staying put.
  std::string trigger = binding->trigger;
  updateCurrentModifiers(event.flags);
  gestures.selectionModifiers.assign(tapState.currentModifiers.begin(), tapState.currentModifiers.end());
  gestures.mouseUpPosition = legacyMouseTopLeftPoint();
  appContext.selectionAppPID = pidFromEvent(event);
  if (!appContext.selectionAppPID) appContext.selectionAppPID = frontmostPID();
  if (settings.debugEnabled) {
    std::string mods;
    for (const auto& m : gestures.selectionModifiers) mods += (mods.empty() ? "" : ",") + m;
    log("trigger=" + trigger + " pid=" + (appContext.selectionAppPID ? std::to_string(*appContext.selectionAppPID) : std::string("nil")) +
        " mods=" + mods);
  }
  startRetrieval(true, trigger);
}

}  // namespace norv
