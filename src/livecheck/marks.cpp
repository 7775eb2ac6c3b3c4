// Handing the issues to the overlay: the overlay object with the engine's callbacks, the layout of
// one mark per issue, and what the layout needs of the field's frame and words.
#include "livecheck/norv_live_check.h"
#include "livecheck/mark_rects.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "livecheck/text_geometry.h"

namespace norv {

namespace {

// Where no overlay is given (a build without one): takes everything, shows nothing.
class DetachedOverlay final : public LiveOverlay {
 public:
  void show(const std::vector<NorvLiveOverlayItem>&, Rect, std::int32_t) override {}
  void clear() override {}
  void discardWindow() override {}
  void showAssist(const NorvAssistState&, const std::string&) override {}
  Rect screenFrame(Rect) override { return {}; }
  bool windowOnScreen() override { return false; }
  bool marksOnScreen() override { return false; }
  int coveredMarks() override { return 0; }
  bool targetWindowMoved() override { return false; }
  std::optional<std::string> coverDescription() override { return std::nullopt; }
  std::string diagnosticState() override { return {}; }
};

// The rectangle of an element's "AXPosition" and "AXSize"; any size, zero included. None when either
// read fails, is not the right kind of value, or is not finite.
std::optional<Rect> frameOf(Accessibility& ax, const AXElement& e) {
  AXValue position, size;
  if (ax.copyAttribute(e, "AXPosition", position) != AXErr::Success) return std::nullopt;
  if (ax.copyAttribute(e, "AXSize", size) != AXErr::Success) return std::nullopt;
  auto p = position.get<Point>();
  auto s = size.get<Size>();
  if (!p || !s) return std::nullopt;
  Rect r{p->x, p->y, s->width, s->height};
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
    return std::nullopt;
  return r;
}

// How far up the visible-frame search looks for a scroll area.
constexpr int kScrollAreaAncestors = 4;

}  // namespace

LiveOverlay& NorvLiveCheck::overlay() {
  if (marks.overlay) return *marks.overlay;
  if (fixed.deps.makeOverlay) marks.overlay = fixed.deps.makeOverlay();
  if (!marks.overlay) marks.overlay = std::make_shared<DetachedOverlay>();
  LiveOverlay& o = *marks.overlay;
  std::weak_ptr<NorvLiveCheck> weak = weak_from_this();
  o.onApply = [weak](const std::string& id, const std::u16string& replacement) {
    if (auto self = weak.lock()) self->apply(id, replacement);
  };
  o.onIgnore = [weak](const std::string& id) {
    if (auto self = weak.lock()) self->ignore(id);
  };
  o.onPoll = [weak] {
    if (auto self = weak.lock()) self->watchMotionFast();
  };
  o.onAssist = [weak](const std::string& id, const std::string& action) {
    if (auto self = weak.lock()) self->requestAssist(id, action);
  };
  o.onApplyAssist = [weak](std::size_t index) {
    if (auto self = weak.lock()) self->applyAssist(index);
  };
  o.onCardClosed = [weak] {
    if (auto self = weak.lock()) self->choices.pendingAssist.reset();
  };
  o.onCardOpened = [weak](const std::string& id) {
    if (auto self = weak.lock()) self->reportCardOpened(id);
  };
  o.onTurnOff = [weak] {
    if (auto self = weak.lock()) self->turnOff();
  };
  o.sentenceRects = [weak](const std::string& id) -> std::vector<Rect> {
    if (auto self = weak.lock()) return self->sentenceLineRects(id);
    return {};
  };
  return o;
}

void NorvLiveCheck::layout() {
  if (heldForFix(&HeldWork::layout)) return;
  marks.lastLayoutAt = now();
  // A motion pause has taken the marks down already; they come back when it ends.
  if (!settings.enabled || !held.field || now() < marks.motionUntil) return;
  std::optional<Rect> frame;
  if (!held.issues.empty()) frame = visibleFrame(held.field);
  if (!frame) {
    marks.lastProbe.reset();
    // A field with issues but no visible part has been scrolled out of its scroll area.
    marks.outOfView = !held.issues.empty();
    if (marks.outOfView) marks.lastProbe = probeRect();
    emitClear();
    return;
  }
  std::vector<NorvLiveOverlayItem> items;
  bool measuredAny = false;
  for (const auto& issue : held.issues) {
    std::vector<Rect> measured;
    for (const auto& word : wordRanges(issue)) {
      auto rects = measure(word);
      measured.insert(measured.end(), rects.begin(), rects.end());
    }
    measuredAny = measuredAny || !measured.empty();
    // What lies outside the field's visible part (scrolled away, under the window's edge) is not marked.
    auto rects = clipToFrame(measured, *frame);
    if (rects.empty()) continue;
    items.push_back({issue.id, issue.kind, issue.original, issue.suggestions, std::move(rects), issue.reason,
                     issue.category});
  }
  marks.lastProbe = probeRect();
  // Measured but all clipped away: out of view. Nothing measured at all is a geometry that fails,
  // which the watchdog's heal is for.
  marks.outOfView = items.empty() && measuredAny;
  if (items.empty()) {
    emitClear();
    return;
  }
  LiveOverlay& o = overlay();
  // Unchanged marks still on screen: leave the overlay (an open card, the hover) undisturbed.
  if (marks.shown && items == marks.lastItems && o.windowOnScreen()) return;
  marks.shown = true;
  marks.lastItems = std::move(items);
  marks.lastShowAt = now();
  o.show(marks.lastItems, o.screenFrame(*frame), attachment.observedPID);
}

void NorvLiveCheck::scheduleLayout() {
  if (marks.layoutWork) return;
  double wait = std::max(0.0, layoutThrottle - (now() - marks.lastLayoutAt));
  marks.layoutWork = loop().postDelayed(wait, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->marks.layoutWork = nullptr;
      self->layout();
    }
  });
}

// Notices text that moved on screen while the issues did not change.
void NorvLiveCheck::probeLayout() {
  if ((!marks.shown && !marks.outOfView) || marks.motionUntil > now() || heldForFix(&HeldWork::probe)) return;
  if (probeRect() != marks.lastProbe) layout();
}

std::optional<Rect> NorvLiveCheck::visibleFrame(const AXElement& element) {
  auto frame = frameOf(ax(), element);
  if (!frame) return std::nullopt;
  std::optional<Rect> visible = frame;  // none once nothing of the field is left
  AXElement up = element;
  for (int step = 0; step < kScrollAreaAncestors; ++step) {
    up = elementAttribute(up, "AXParent");
    if (!up) break;
    if (stringAttribute(up, "AXRole") != u"AXScrollArea") continue;
    auto area = frameOf(ax(), up);
    if (!area) continue;  // a scroll area without a frame does not end the search
    visible = intersectRects(*visible, *area);
    break;
  }
  if (auto window = elementAttribute(element, "AXWindow"))
    if (auto windowFrame = frameOf(ax(), window))
      visible = visible ? intersectRects(*visible, *windowFrame) : std::nullopt;
  if (!visible || visible->width <= 0 || visible->height <= 0) return std::nullopt;
  return visible;
}

std::vector<NorvTextRange> NorvLiveCheck::wordRanges(const NorvLiveIssue& issue) const {
  return wordRangesIn(held.text, issue.start, issue.end);
}

std::vector<Rect> NorvLiveCheck::measure(const NorvTextRange& range) {
  if (!held.field || !fixed.geometry) return {};
  return fixed.geometry->bounds(held.field, held.text, range);
}

std::optional<Rect> NorvLiveCheck::probeRect() {
  if (!held.field || held.issues.empty()) return std::nullopt;
  auto words = wordRanges(held.issues.front());
  if (words.empty()) return std::nullopt;
  auto rects = measure(words.front());
  if (rects.empty()) return std::nullopt;
  return rects.front();
}

}  // namespace norv
