// Handing the issues to the overlay: the overlay object with the engine's callbacks, the layout of
// one mark per issue, and what the layout needs of the field's frame and words.
#include "livecheck/norv_live_check.h"

#include <algorithm>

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

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool isHalfOfPair(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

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
  marks.lastLayoutAt = now();
  if (!settings.enabled || !held.field || marks.motionUntil > now()) return;
  auto frame = visibleFrame(held.field);
  if (held.issues.empty() || !frame) {
    marks.lastProbe.reset();
    emitClear();
    return;
  }
  std::vector<NorvLiveOverlayItem> items;
  for (const auto& issue : held.issues) {
    std::vector<Rect> rects;
    for (const auto& word : wordRanges(issue))
      for (const auto& r : measure(word))
        if (auto clipped = intersection(r, *frame)) rects.push_back(*clipped);
    if (rects.empty()) continue;
    items.push_back({issue.id, issue.kind, issue.original, issue.suggestions, std::move(rects), issue.reason,
                     issue.category});
  }
  marks.lastProbe = probeRect();
  if (items.empty()) {
    emitClear();
    return;
  }
  LiveOverlay& o = overlay();
  if (marks.shown && items == marks.lastItems && o.windowOnScreen()) return;
  marks.shown = true;
  marks.lastItems = items;
  marks.lastShowAt = now();
  o.show(items, o.screenFrame(*frame), attachment.observedPID);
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
  if (!marks.shown || marks.motionUntil > now()) return;
  if (probeRect() != marks.lastProbe) layout();
}

std::optional<Rect> NorvLiveCheck::visibleFrame(const AXElement& element) {
  auto frameOf = [this](const AXElement& e) -> std::optional<Rect> {
    AXValue position, size;
    if (ax().copyAttribute(e, "AXPosition", position) != AXErr::Success) return std::nullopt;
    if (ax().copyAttribute(e, "AXSize", size) != AXErr::Success) return std::nullopt;
    auto p = position.get<Point>();
    auto s = size.get<Size>();
    if (!p || !s) return std::nullopt;
    return Rect{p->x, p->y, s->width, s->height};
  };
  auto frame = frameOf(element);
  if (!frame) return std::nullopt;
  std::optional<Rect> visible = frame;
  AXElement up = element;
  for (int step = 0; step < 4 && visible; ++step) {
    up = elementAttribute(up, "AXParent");
    if (!up) break;
    if (stringAttribute(up, "AXRole") != u"AXScrollArea") continue;
    auto scroll = frameOf(up);
    if (!scroll) continue;
    visible = intersection(*visible, *scroll);
    break;
  }
  if (visible) {
    if (auto window = elementAttribute(element, "AXWindow"))
      if (auto windowFrame = frameOf(window)) visible = intersection(*visible, *windowFrame);
  }
  if (!visible || visible->width <= 0 || visible->height <= 0) return std::nullopt;
  return visible;
}

std::vector<NorvTextRange> NorvLiveCheck::wordRanges(const NorvLiveIssue& issue) const {
  std::vector<NorvTextRange> words;
  const auto& text = held.text;
  if (issue.start < 0 || issue.end > static_cast<std::int64_t>(text.size()) || issue.start >= issue.end) return words;
  std::int64_t runStart = -1;
  for (std::int64_t i = issue.start; i <= issue.end; ++i) {
    bool word = i < issue.end && !isHalfOfPair(text[i]) && !isWhitespaceOrNewline(text[i]);
    if (word && runStart < 0) runStart = i;
    if (!word && runStart >= 0) {
      words.push_back({runStart, i - runStart});
      runStart = -1;
    }
  }
  return words;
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
