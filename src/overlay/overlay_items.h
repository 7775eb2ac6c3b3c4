#pragma once
// What the live check hands to the overlay: one mark per issue, and the assist section's state.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "livecheck/records.h"
#include "platform/geometry.h"

namespace norv {

struct NorvLiveOverlayItem {
  std::string id;
  std::string kind;
  std::u16string original;
  std::vector<std::u16string> suggestions;
  std::vector<Rect> rects;  // top-left-origin screen points, one per line fragment, text order
  std::optional<std::u16string> reason;
  std::optional<std::string> category;

  bool isRemoval() const;  // not style, exactly one suggestion, blank once trimmed
  bool isStyle() const { return kind == "style"; }
  bool isSuggestion() const { return kind == "suggestion"; }
  bool isHighlight() const { return isStyle() || isSuggestion(); }
  bool operator==(const NorvLiveOverlayItem&) const = default;
};

struct NorvAssistLoading {
  std::u16string title;
  bool operator==(const NorvAssistLoading&) const = default;
};
struct NorvAssistResults {
  std::u16string title;
  std::vector<std::u16string> options;
  std::vector<std::vector<NorvTextRange>> ranges;  // per option, its changed words
  bool operator==(const NorvAssistResults&) const = default;
};
struct NorvAssistFailed {
  std::u16string title;
  std::u16string message;
  bool operator==(const NorvAssistFailed&) const = default;
};
using NorvAssistState = std::variant<NorvAssistLoading, NorvAssistResults, NorvAssistFailed>;

}  // namespace norv
