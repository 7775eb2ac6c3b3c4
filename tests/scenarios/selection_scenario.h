#pragma once
// The demo desktop driven by mouse and keyboard, with readers for the selection road's output.
#include <string>
#include <vector>

#include "scenarios/input_scenario.h"
#include "support/demo_apps.h"

namespace norv::testing {

constexpr std::uint16_t kKeyE = 14;

class SelectionScenario : public InputScenario {
 public:
  using InputScenario::InputScenario;

  std::shared_ptr<SimElement> field() { return desktop().app(kTextEdit)->focusedText(); }
  // UTF-16 range of `needle` in the demo's text.
  AXRange rangeOf(const std::u16string& needle) {
    auto at = field()->text.find(needle);
    return {static_cast<std::int64_t>(at), static_cast<std::int64_t>(needle.size())};
  }
  // An Option-drag over the demo's text that leaves `selects` selected.
  void optionDrag(Point to, std::optional<AXRange> selects, std::uint64_t flags = kOption) {
    desktop().userDrag({220, 160}, to, 0.3, flags, 0, selects);
  }
  // The demo's text area answers no selected text through Accessibility.
  void hideSelectionFromAccessibility() { field()->readErrors["AXSelectedText"] = AXErr::NoValue; }

  std::vector<Json> withKey(const char* key, bool present = true) const {
    std::vector<Json> found;
    for (const auto& j : h.outJson())
      if (j.contains(key) == present) found.push_back(j);
    return found;
  }
  std::vector<Json> selections() const {
    std::vector<Json> found;
    for (const auto& j : h.outJson())
      if (j.contains("text") && !j.contains("clearReason") && !j.contains("type")) found.push_back(j);
    return found;
  }
  std::vector<Json> clears() const { return withKey("clearReason"); }
  std::vector<Json> misses() const { return withKey("captureMiss"); }
  int plainLines(const std::string& text) const {
    int n = 0;
    for (const auto& l : h.errLines()) n += l == text ? 1 : 0;
    return n;
  }
  bool stderrMentions(const std::string& text) const {
    for (const auto& l : h.errLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace norv::testing
