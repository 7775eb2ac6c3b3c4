// In-place edits through Accessibility, verified against prefix + expected + suffix.
#include "transfer/in_place_edit.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "livecheck/text_compare.h"

namespace norv::NorvInPlaceEdit {

namespace {

// Ascending start; equal starts keep their given order.
std::vector<NorvTextEdit> ascending(const std::vector<NorvTextEdit>& edits) {
  std::vector<NorvTextEdit> sorted = edits;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NorvTextEdit& a, const NorvTextEdit& b) { return a.start < b.start; });
  return sorted;
}

// Descending start; equal starts keep their given order.
std::vector<NorvTextEdit> descending(const std::vector<NorvTextEdit>& edits) {
  std::vector<NorvTextEdit> sorted = edits;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NorvTextEdit& a, const NorvTextEdit& b) { return a.start > b.start; });
  return sorted;
}

std::optional<std::int64_t> offset(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u >= (1ull << 53)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    auto i = v.get<std::int64_t>();
    if (i >= (1ll << 53) || i <= -(1ll << 53)) return std::nullopt;
    return i;
  }
  double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) >= 9007199254740992.0) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(d));
}

bool select(Accessibility& ax, EventLoop& loop, const AXElement& element, AXRange range, double settle,
            const std::function<bool(const AXRange&)>& maySelect) {
  if (maySelect && !maySelect(range)) return false;
  if (ax.setAttribute(element, "AXSelectedTextRange", AXValue(range)) != AXErr::Success) return false;
  TimeNs deadline = loop.nowNs() + durationToNs(settle);
  for (;;) {
    if (auto now = selectedRange(ax, element); now && *now == range) return true;
    loop.sleep(settlePoll / 1e6);
    if (loop.nowNs() >= deadline) return false;
  }
}

bool setSelectedText(Accessibility& ax, const AXElement& element, const std::u16string& text) {
  return ax.setAttribute(element, "AXSelectedText", AXValue(text)) == AXErr::Success;
}

void placeCaret(Accessibility& ax, const AXElement& element, std::int64_t at,
                const std::function<bool(const AXRange&)>& maySelect) {
  if (maySelect && !maySelect(AXRange{at, 0})) return;
  ax.setAttribute(element, "AXSelectedTextRange", AXValue(AXRange{at, 0}));
}

// Compared as a whole and canonically: an editor may store the text in another normalization form,
// so its length need not be the expected one.
bool matches(std::u16string_view value, std::u16string_view prefix, std::u16string_view suffix,
             std::u16string_view middle) {
  std::u16string whole;
  whole.reserve(prefix.size() + middle.size() + suffix.size());
  whole.append(prefix).append(middle).append(suffix);
  return canonicallyEqual(value, whole);
}

// Whether the element reads as `text` within `settle`, read now and every settle poll.
bool shows(Accessibility& ax, EventLoop& loop, const AXElement& element, std::u16string_view text, double settle) {
  const TimeNs deadline = loop.nowNs() + durationToNs(settle);
  for (;;) {
    if (const auto now = value(ax, element); now && canonicallyEqual(*now, text)) return true;
    if (loop.nowNs() >= deadline) return false;
    loop.sleep(settlePoll / 1e6);
  }
}

// After the edited text as the element stores it: the suffix is the element's own.
std::int64_t endOfMiddle(std::u16string_view value, std::u16string_view suffix) {
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(value.size()) - static_cast<std::int64_t>(suffix.size()));
}

}  // namespace

bool isWebAttribute(const std::string& name) {
  return name == "AXDOMIdentifier" || name == "AXDOMClassList" || name == "AXEditableAncestor";
}

std::optional<AXElement> focusedElement(Accessibility& ax, std::optional<std::int32_t> pid) {
  AXValue v;
  if (ax.copyAttribute(ax.systemWide(), "AXFocusedUIElement", v) == AXErr::Success)
    if (AXElement e = v.element()) return e;
  if (!pid) return std::nullopt;
  AXElement app = ax.application(*pid);
  ax.setMessagingTimeout(app, messagingTimeout);
  AXValue w;
  if (ax.copyAttribute(app, "AXFocusedUIElement", w) == AXErr::Success)
    if (AXElement e = w.element()) return e;
  return std::nullopt;
}

std::optional<NorvSelectionTarget> captureTarget(Accessibility& ax, std::optional<std::int32_t> pid) {
  auto element = focusedElement(ax, pid);
  if (!element) return std::nullopt;
  auto range = selectedRange(ax, *element);
  if (!range) return std::nullopt;
  std::int32_t owner = 0;
  if (ax.pid(*element, owner) != AXErr::Success) return std::nullopt;
  return NorvSelectionTarget{owner, *element, *range};
}

std::optional<AXRange> selectedRange(Accessibility& ax, const AXElement& element) {
  AXValue v;
  if (ax.copyAttribute(element, "AXSelectedTextRange", v) != AXErr::Success) return std::nullopt;
  if (const AXRange* r = v.get<AXRange>()) return *r;
  return std::nullopt;
}

std::optional<std::u16string> value(Accessibility& ax, const AXElement& element) {
  AXValue v;
  if (ax.copyAttribute(element, "AXValue", v) != AXErr::Success) return std::nullopt;
  return v.text();
}

bool isSettable(Accessibility& ax, const AXElement& element, const std::string& attribute) {
  bool settable = false;
  return ax.isAttributeSettable(element, attribute, settable) == AXErr::Success && settable;
}

bool isWebContent(Accessibility& ax, const AXElement& element) {
  std::vector<std::string> names;
  if (ax.copyAttributeNames(element, names) == AXErr::Success)
    for (const auto& n : names)
      if (isWebAttribute(n)) return true;
  AXElement current = element;
  for (int depth = 0; depth < maxAncestorDepth && current; ++depth) {
    AXValue role;
    if (ax.copyAttribute(current, "AXRole", role) == AXErr::Success)
      if (const std::u16string* s = role.plainString(); s && *s == u"AXWebArea") return true;
    AXValue parent;
    if (ax.copyAttribute(current, "AXParent", parent) != AXErr::Success) return false;
    current = parent.element();
  }
  return false;
}

std::optional<std::vector<NorvTextEdit>> parseEdits(const Json* value, std::string* why) {
  auto refuse = [&](std::string message) -> std::optional<std::vector<NorvTextEdit>> {
    if (why) *why = std::move(message);
    return std::nullopt;
  };
  if (!value || !value->is_array()) return refuse("edits must be an array of {start, end, text}");
  std::vector<NorvTextEdit> edits;
  edits.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    const Json& entry = (*value)[i];
    const std::string at = "edits[" + std::to_string(i) + "]";
    if (!entry.is_object()) return refuse(at + " must be an object");
    std::optional<std::int64_t> bounds[2];
    const char* names[2] = {"start", "end"};
    for (int k = 0; k < 2; ++k) {
      auto it = entry.find(names[k]);
      if (it == entry.end()) return refuse(at + "." + names[k] + " is missing");
      if (!(bounds[k] = offset(*it))) return refuse(at + "." + names[k] + " must be a finite number below 2^53");
    }
    auto t = entry.find("text");
    if (t == entry.end()) return refuse(at + ".text is missing");
    if (!t->is_string()) return refuse(at + ".text must be a string");
    edits.push_back({*bounds[0], *bounds[1], toUtf16(t->get_ref<const std::string&>())});
  }
  return edits;
}

std::u16string apply(const std::vector<NorvTextEdit>& edits, std::u16string_view text) {
  std::u16string out(text);
  for (const auto& edit : descending(edits)) {
    auto start = static_cast<std::size_t>(edit.start);
    auto end = static_cast<std::size_t>(edit.end);
    out.replace(start, end - start, edit.text);
  }
  return out;
}

bool editsAreValid(const std::vector<NorvTextEdit>& edits, std::int64_t originalLength) {
  std::int64_t runningEnd = 0;
  for (const auto& edit : ascending(edits)) {
    if (edit.start < runningEnd || edit.end < edit.start || edit.end > originalLength) return false;
    runningEnd = edit.end;
  }
  return true;
}

std::optional<std::int64_t> locate(std::u16string_view original, std::u16string_view value, AXRange near) {
  if (original.empty()) return std::nullopt;
  auto size = static_cast<std::int64_t>(value.size());
  auto length = static_cast<std::int64_t>(original.size());
  if (near.location >= 0 && near.length >= length && near.length <= size && near.location <= size - near.length) {
    auto window = value.substr(static_cast<std::size_t>(near.location), static_cast<std::size_t>(near.length));
    auto at = window.find(original);
    if (at != std::u16string_view::npos) return near.location + static_cast<std::int64_t>(at);
  }
  auto first = value.find(original);
  if (first == std::u16string_view::npos) return std::nullopt;
  if (value.find(original, first + 1) != std::u16string_view::npos) return std::nullopt;
  return static_cast<std::int64_t>(first);
}

NorvInPlaceOutcome apply(Accessibility& ax, EventLoop& loop, const NorvSelectionTarget& target,
                         const std::u16string& original, const std::u16string& expected,
                         const std::vector<NorvTextEdit>& edits, double settle,
                         const std::function<bool(const AXRange&)>& maySelect, bool othersWrite) {
  const AXElement& element = target.element;
  ax.setMessagingTimeout(element, messagingTimeout);
  if (!editsAreValid(edits, static_cast<std::int64_t>(original.size())) || NorvInPlaceEdit::apply(edits, original) != expected)
    return NorvInPlaceOutcome::failed(InPlaceCode::InvalidEdits);
  if (isWebContent(ax, element)) return NorvInPlaceOutcome::failed(InPlaceCode::WebContent);
  auto before = value(ax, element);
  if (!before) return NorvInPlaceOutcome::failed(InPlaceCode::Unreadable);
  if (!isSettable(ax, element, "AXSelectedTextRange") || !isSettable(ax, element, "AXSelectedText"))
    return NorvInPlaceOutcome::failed(InPlaceCode::Unsupported);
  auto located = locate(original, *before, target.range);
  if (!located) return NorvInPlaceOutcome::failed(InPlaceCode::SelectionMoved);

  const std::int64_t base = *located;
  const std::u16string prefix = before->substr(0, static_cast<std::size_t>(base));
  const std::u16string suffix = before->substr(static_cast<std::size_t>(base) + original.size());

  auto lengthChange = [&](const std::u16string& now) {
    return static_cast<std::int64_t>(now.size()) - static_cast<std::int64_t>(before->size());
  };
  // With another writer: the expected text beside one text of theirs that arrived away from the edit,
  // unless the field also reads as before with one text arrived anywhere (a removed word still there).
  const std::u16string whole = prefix + expected + suffix;
  auto holdsBesideArrival = [&](const std::u16string& now) -> std::optional<std::size_t> {
    if (!othersWrite || now == *before || livecheck::insertionPlaces(now, *before)) return std::nullopt;
    return livecheck::insertionAway(now, whole, static_cast<std::size_t>(base),
                                    static_cast<std::size_t>(base) + expected.size());
  };
  // Text that arrived away from the edited stretch meanwhile is someone else's: with it the field still
  // reads as it was, and no repair may take it for part of the edit.
  auto unchanged = [&](const std::u16string& now) {
    return now == *before ||
           livecheck::insertionAway(now, *before, static_cast<std::size_t>(base),
                                    static_cast<std::size_t>(base) + original.size()) ||
           // Another writer's text anywhere, inside or beside the edited stretch too, the old text still
           // whole: the edit, which removes or replaces text, or inserts its own, has not shown (and no
           // repair may go over their text).
           (othersWrite && !matches(now, prefix, suffix, expected) && !holdsBesideArrival(now) &&
            livecheck::onlyInserted(*before, now) &&
            !(livecheck::onlyInserted(original, expected) && livecheck::onlyInserted(whole, now)));
  };

  std::int64_t applied = 0;
  const std::vector<NorvTextEdit> order = descending(edits);
  // Another writer's text before or inside an edit's place would move the text under its selection,
  // and a selection written while the previous edit is still on its way would land under that edit.
  // So the field is read right before each selection and each text write: it must still read as the
  // edits so far left it.
  std::u16string current = *before;
  auto stillReads = [&] { return shows(ax, loop, element, current, 0); };
  bool goOn = !othersWrite || order.empty() || stillReads();
  for (std::size_t k = 0; goOn && k < order.size(); ++k) {
    const NorvTextEdit& edit = order[k];
    if (!select(ax, loop, element, {base + edit.start, edit.end - edit.start}, settle, maySelect)) break;
    if (othersWrite && !stillReads()) break;
    if (!setSelectedText(ax, element, edit.text)) break;
    ++applied;
    if (othersWrite && k + 1 < order.size()) {
      const std::vector<NorvTextEdit> done(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      current = prefix + NorvInPlaceEdit::apply(done, original) + suffix;
      goOn = shows(ax, loop, element, current, settle);
    }
  }

  auto after = value(ax, element);
  // An editor may show an edit it took a little later: unchanged text is read again until the settle
  // time has passed, so that "nothing changed" is not decided while the edit is on its way.
  if (applied > 0 && after && unchanged(*after)) {
    const TimeNs deadline = loop.nowNs() + durationToNs(settle);
    while (loop.nowNs() < deadline) {
      loop.sleep(settlePoll / 1e6);
      after = value(ax, element);
      if (!after || !unchanged(*after)) break;
    }
  }
  if (after && matches(*after, prefix, suffix, expected)) {
    placeCaret(ax, element, endOfMiddle(*after, suffix), maySelect);
    return {true, applied > 0, InPlaceCode::Ok, applied, false, lengthChange(*after)};
  }
  // Another writer's text that arrived away from the edit is theirs: the edit holds beside it.
  if (after) {
    if (const auto at = holdsBesideArrival(*after)) {
      const auto arrived = static_cast<std::int64_t>(after->size() - whole.size());
      placeCaret(ax, element,
                 base + static_cast<std::int64_t>(expected.size()) + (*at < static_cast<std::size_t>(base) ? arrived : 0),
                 maySelect);
      return {true, applied > 0, InPlaceCode::Ok, applied, false,
              static_cast<std::int64_t>(expected.size()) - static_cast<std::int64_t>(original.size())};
    }
  }
  if (!after) return NorvInPlaceOutcome::failed(InPlaceCode::VerifyUnreadable, applied > 0, applied);
  if (unchanged(*after))
    return NorvInPlaceOutcome::failed(applied == 0 ? InPlaceCode::Rejected : InPlaceCode::NoEffect, false, applied);
  // The edit shown with text that arrived beside it: a repair would take that text for part of the
  // edit and remove it.
  if (livecheck::insertionAway(*after, prefix + expected + suffix, static_cast<std::size_t>(base),
                               static_cast<std::size_t>(base) + expected.size()))
    return NorvInPlaceOutcome::failed(InPlaceCode::VerifyFailed, true, applied);

  // One repair: only the middle may be wrong; what lies around it must be untouched.
  auto newLength = static_cast<std::int64_t>(after->size());
  std::int64_t middle = newLength - base - static_cast<std::int64_t>(suffix.size());
  if (middle < 0 || !canonicallyEqual(std::u16string_view(*after).substr(0, prefix.size()), prefix) ||
      !canonicallyEqual(std::u16string_view(*after).substr(after->size() - suffix.size()), suffix))
    return NorvInPlaceOutcome::failed(InPlaceCode::VerifyFailed, true, applied);
  if (select(ax, loop, element, {base, middle}, settle, maySelect) && setSelectedText(ax, element, expected)) {
    auto repaired = value(ax, element);
    if (repaired && matches(*repaired, prefix, suffix, expected)) {
      placeCaret(ax, element, endOfMiddle(*repaired, suffix), maySelect);
      return {true, true, InPlaceCode::Repaired, applied, true, lengthChange(*repaired)};
    }
  }
  return NorvInPlaceOutcome::failed(InPlaceCode::VerifyFailed, true, applied);
}

}  // namespace norv::NorvInPlaceEdit
