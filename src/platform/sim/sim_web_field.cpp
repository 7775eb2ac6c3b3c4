// How web pages take text: an edit may show in stages (the selection removed first, the inserted
// text a moment later), spaces may come out as no-break spaces and text may be stored in another
// normalization form; text may arrive elsewhere than at the selection; and another application may
// come to the front while the observer is busy typing.
#include <algorithm>

#include "platform/sim/sim_desktop.h"

namespace norv {

void SimDesktop::insertAsReacted(SimElement& e, std::u16string text, const SimReaction& r) {
  if (r.nbsp) std::replace(text.begin(), text.end(), u' ', u'\u00A0');
  if (r.intermediate > 0) {
    // What the page shows first: the text as it is now, without the selection.
    std::u16string shown = e.text;
    auto size = static_cast<std::int64_t>(shown.size());
    std::int64_t from = std::clamp<std::int64_t>(e.selection.location, 0, size);
    std::int64_t length = std::clamp<std::int64_t>(e.selection.length, 0, size - from);
    shown.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
    e.shownValue = std::move(shown);
    e.shownUntil = loop_.nowNs() + durationToNs(r.intermediate);
    at(r.intermediate, [this, weakElement = std::weak_ptr<SimElement>(findElement(e.id))] {
      auto n = weakElement.lock();
      // A later insertion shows its own first stage until its own time.
      if (!n || !n->shownValue || loop_.nowNs() < n->shownUntil) return;
      n->shownValue.reset();
      notify(*n, "AXValueChanged");
    });
  }
  replaceSelection(e, text);
}

std::u16string SimDesktop::shownValue(const SimElement& e) const {
  if (e.shownValue && loop_.nowNs() < e.shownUntil) return *e.shownValue;
  return e.text;
}

void SimDesktop::insertAt(SimElement& e, std::int64_t location, const std::u16string& text) {
  const auto at = std::clamp<std::int64_t>(location, 0, static_cast<std::int64_t>(e.text.size()));
  const auto n = static_cast<std::int64_t>(text.size());
  e.text.insert(static_cast<std::size_t>(at), text);
  if (at <= e.selection.location) e.selection.location += n;
  else if (at < e.selection.location + e.selection.length) e.selection.length += n;
  rebuildWebText(e);
  notify(e, "AXValueChanged");
}

void SimDesktop::bringToFrontLater(std::int32_t pid, double delaySeconds) {
  at(delaySeconds, [this, pid] { bringToFront(pid); });
}

}  // namespace norv
