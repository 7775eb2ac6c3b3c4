// Web text on the simulated desktop: the "AXStaticText" leaves that show a web text element's text,
// re-created where a change of it touches them, and the opaque text markers of that text ("m:<element
// id>:<generation>:<UTF-16 offset>"), stepped one UTF-16 unit at a time.
#include <algorithm>
#include <charconv>
#include <tuple>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"

namespace norv {

namespace {

struct Marker {
  std::uint64_t owner = 0;
  std::int64_t generation = 0;
  std::int64_t offset = 0;
};

AXTextMarker encode(const SimElement& owner, std::int64_t offset) {
  return {"m:" + std::to_string(owner.id) + ":" + std::to_string(owner.web->generation) + ":" +
          std::to_string(offset)};
}

// Only markers this desktop made read back; anything else is no marker.
std::optional<Marker> decode(const AXTextMarker& m) {
  const std::string& s = m.data;
  if (s.size() < 2 || s.compare(0, 2, "m:") != 0) return std::nullopt;
  Marker out;
  const char* p = s.data() + 2;
  const char* end = s.data() + s.size();
  auto field = [&](auto& value, bool last) {
    auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || next == p) return false;
    p = next;
    if (last) return p == end;
    if (p == end || *p != ':') return false;
    ++p;
    return true;
  };
  if (!field(out.owner, false) || !field(out.generation, false) || !field(out.offset, true)) return std::nullopt;
  if (out.offset < 0) return std::nullopt;
  return out;
}

// The stretches of a text that are text nodes of their own: every occurrence of each locked text
// (read-only) and of each span, earlier ones first, never overlapping.
struct Stretch {
  std::int64_t start = 0, end = 0;
  bool locked = false;
  bool operator<(const Stretch& o) const { return std::tie(start, end, o.locked) < std::tie(o.start, o.end, locked); }
};

std::vector<Stretch> ownNodes(const std::u16string& text, const SimWebText& web) {
  std::vector<Stretch> found;
  auto add = [&](const std::vector<std::u16string>& texts, bool locked) {
    for (const auto& t : texts) {
      if (t.empty()) continue;
      for (std::size_t at = text.find(t); at != std::u16string::npos; at = text.find(t, at + t.size()))
        found.push_back({static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + t.size()), locked});
    }
  };
  add(web.locked, true);
  add(web.spans, false);
  std::sort(found.begin(), found.end());  // at the same place a read-only stretch wins
  std::vector<Stretch> out;
  for (const auto& s : found)
    if (out.empty() || s.start >= out.back().end) out.push_back(s);
  return out;
}

}  // namespace

void SimDesktop::makeWebText(const std::shared_ptr<SimElement>& element, SimWebText config) {
  if (!element || !element->isText) return;
  element->web = std::make_shared<SimWebText>(std::move(config));
  element->boundsAnswer = SimBoundsAnswer::Fail;
  element->settable.insert("AXSelectedTextMarkerRange");
  webTexts_[element->id] = element;
  rebuildWebText(*element);
}

void SimDesktop::rebuildWebText(SimElement& e) {
  if (!e.web) return;
  auto it = webTexts_.find(e.id);
  auto self = it == webTexts_.end() ? nullptr : it->second.lock();
  SimApp* a = app(e.pid);
  if (!self || !a) return;
  SimWebText& web = *e.web;
  ++web.generation;
  // The leaves an edit leaves alone stay: those wholly inside the text before the edit, or wholly
  // inside the text after it (found where they were, before the edit moved them). The edit is what
  // lies between the common start and the common end of the old and the new text.
  const std::u16string& before = web.shown;
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < e.text.size() && before[prefix] == e.text[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < e.text.size() - prefix &&
         before[before.size() - 1 - suffix] == e.text[e.text.size() - 1 - suffix])
    ++suffix;
  const auto delta = static_cast<std::int64_t>(e.text.size()) - static_cast<std::int64_t>(before.size());
  struct Old {
    std::shared_ptr<SimElement> leaf, paragraph;
  };
  std::map<std::pair<std::int64_t, std::int64_t>, Old> old;  // by [start, end) in the old text
  auto oldParagraphs = std::move(e.children);  // held until the new leaves are placed
  e.children.clear();
  if (!web.recreateAll)
    for (auto& paragraph : oldParagraphs)
      for (auto& leaf : paragraph->children) {
        auto value = leaf->attributes.find("AXValue");
        if (value == leaf->attributes.end() || !value->second.plainString()) continue;
        const std::int64_t start = leaf->webStart;
        old[{start, start + static_cast<std::int64_t>(value->second.plainString()->size())}] = {leaf, paragraph};
      }
  auto kept = [&](std::int64_t start, std::int64_t end, bool locked) -> Old {
    std::pair<std::int64_t, std::int64_t> at;
    if (end <= static_cast<std::int64_t>(prefix)) {
      at = {start, end};
    } else if (start >= static_cast<std::int64_t>(e.text.size() - suffix)) {
      at = {start - delta, end - delta};
    } else {
      return {};
    }
    auto found = old.find(at);
    if (found == old.end() || found->second.leaf->settable.count("AXValue") == static_cast<std::size_t>(locked))
      return {};
    Old out = std::move(found->second);
    old.erase(found);
    return out;
  };
  web.shown = e.text;
  web.lines = simTextLines(e.text, e.frame.width);
  // Leaves run along lines, or along paragraphs (no wrapping) when they stand for text nodes.
  const auto runs = web.leafPerNode ? simTextLines(e.text, 0) : web.lines;
  const auto stretches = ownNodes(e.text, web);
  std::shared_ptr<SimElement> paragraph;
  bool paragraphKept = false;  // `paragraph` is an old group, emptied for its new leaves
  std::vector<SimElement*> reused;  // old groups taken again, at most once each
  for (std::size_t l = 0; l < runs.size(); ++l) {
    // A line that follows a line feed (not a wrap) opens a new paragraph.
    const bool opens = !paragraph || runs[l - 1].end < runs[l].start;
    std::int64_t at = runs[l].start;
    const std::int64_t end = runs[l].end;
    auto stretch =
        std::partition_point(stretches.begin(), stretches.end(), [&](const Stretch& s) { return s.end <= at; });
    while (at < end) {
      // The leaf runs to the next boundary of a stretch of its own or the line's end.
      while (stretch != stretches.end() && stretch->end <= at) ++stretch;
      std::int64_t next = end;
      bool locked = false;
      if (stretch != stretches.end()) {
        if (stretch->start <= at) {
          locked = stretch->locked;
          next = std::min(end, stretch->end);
        } else {
          next = std::min(end, stretch->start);
        }
      }
      Old keep = kept(at, next, locked);
      if (opens && at == runs[l].start) {
        // A paragraph opened by a kept leaf keeps that leaf's group, when no other took it.
        paragraphKept = keep.paragraph &&
                        std::find(reused.begin(), reused.end(), keep.paragraph.get()) == reused.end();
        if (paragraphKept) {
          paragraph = keep.paragraph;
          paragraph->children.clear();
          e.children.push_back(paragraph);
          reused.push_back(paragraph.get());
        } else {
          paragraph = newElement(*a, "AXGroup", self);
          paragraph->latency = e.latency;
        }
      }
      std::shared_ptr<SimElement> leaf = keep.leaf;
      if (leaf) {
        leaf->parent = paragraph;
        paragraph->children.push_back(leaf);
      } else {
        leaf = newElement(*a, "AXStaticText", paragraph);
        leaf->attributes["AXValue"] = e.text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(next - at));
        if (!locked) leaf->settable = {"AXValue"};
        leaf->latency = e.latency;  // a call on the field's content costs what one on the field does
        leaf->webOwner = self;
      }
      leaf->webStart = at;
      at = next;
    }
  }
}

std::optional<int> SimDesktop::setWebTextLocked(SimElement& e, const std::u16string& text, bool locked) {
  if (!e.web || text.empty()) return std::nullopt;
  SimWebText& web = *e.web;
  auto& from = locked ? web.spans : web.locked;
  auto& to = locked ? web.locked : web.spans;
  const bool listed = std::find(web.locked.begin(), web.locked.end(), text) != web.locked.end() ||
                      std::find(web.spans.begin(), web.spans.end(), text) != web.spans.end();
  if (!listed) return std::nullopt;
  std::erase(from, text);
  if (std::find(to.begin(), to.end(), text) == to.end()) to.push_back(text);
  // The leaves over a stretch of the text's own, as the next change would find them: of that kind now.
  const auto stretches = ownNodes(web.shown, web);
  int changed = 0;
  for (auto& paragraph : e.children)
    for (auto& leaf : paragraph->children) {
      auto value = leaf->attributes.find("AXValue");
      if (value == leaf->attributes.end() || !value->second.plainString() || *value->second.plainString() != text)
        continue;
      const std::int64_t start = leaf->webStart, end = start + static_cast<std::int64_t>(text.size());
      auto own = std::find_if(stretches.begin(), stretches.end(),
                              [&](const Stretch& s) { return s.start == start && s.end == end; });
      if (own == stretches.end() || own->locked != locked) continue;
      if (leaf->settable.count("AXValue") == static_cast<std::size_t>(!locked)) continue;
      if (locked) leaf->settable.erase("AXValue");
      else leaf->settable.insert("AXValue");
      ++changed;
    }
  return changed;
}

std::optional<std::vector<std::string>> SimDesktop::webParameterizedNames(const SimElement& e) {
  static const std::vector<std::string> markers{"AXTextMarkerRangeForUIElement", "AXNextTextMarkerForTextMarker",
                                                "AXBoundsForTextMarkerRange"};
  std::vector<std::string> names;
  if (e.web) {
    names = {"AXStringForRange", "AXBoundsForRange", "AXLineForIndex"};
  } else if (auto owner = e.webOwner.lock()) {
    if (owner->web && owner->web->leafBounds) names = {"AXBoundsForRange"};
  } else {
    return std::nullopt;
  }
  names.insert(names.end(), markers.begin(), markers.end());
  return names;
}

std::optional<AXError> SimDesktop::webRead(SimElement& e, const std::string& name, AXValue& out) {
  if (!e.web || name != "AXSelectedTextMarkerRange") return std::nullopt;
  const auto size = static_cast<std::int64_t>(e.text.size());
  const std::int64_t start = std::clamp<std::int64_t>(e.selection.location, 0, size);
  const std::int64_t end = std::clamp<std::int64_t>(start + std::max<std::int64_t>(e.selection.length, 0), start, size);
  out = AXTextMarkerRange{encode(e, start), encode(e, end)};
  return AXErr::Success;
}

std::optional<AXError> SimDesktop::webParameterized(SimElement& e, const std::string& name, const AXValue& parameter,
                                                    const std::shared_ptr<SimElement>& parameterElement,
                                                    AXValue& out) {
  auto owner = e.web ? webTexts_[e.id].lock() : e.webOwner.lock();
  if (!owner || !owner->web) return std::nullopt;
  // A marker of this app's web text, of the text as it is now.
  auto resolve = [&](const AXTextMarker& m) -> std::shared_ptr<SimElement> {
    auto marker = decode(m);
    if (!marker) return nullptr;
    auto it = webTexts_.find(marker->owner);
    auto target = it == webTexts_.end() ? nullptr : it->second.lock();
    if (!target || !target->web || target->pid != e.pid || target->web->generation != marker->generation ||
        marker->offset > static_cast<std::int64_t>(target->text.size()))
      return nullptr;
    return target;
  };
  if (name == "AXTextMarkerRangeForUIElement") {
    if (!parameter.get<AXElement>()) return AXErr::IllegalArgument;
    const SimElement* target = parameterElement.get();
    if (!target || target->pid != e.pid) return AXErr::NoValue;
    if (target->web) {
      out = AXTextMarkerRange{encode(*target, 0), encode(*target, static_cast<std::int64_t>(target->text.size()))};
      return AXErr::Success;
    }
    auto leafOwner = target->webOwner.lock();
    auto value = target->attributes.find("AXValue");
    if (!leafOwner || !leafOwner->web || value == target->attributes.end() || !value->second.plainString())
      return AXErr::NoValue;
    const auto length = static_cast<std::int64_t>(value->second.plainString()->size());
    out = AXTextMarkerRange{encode(*leafOwner, target->webStart), encode(*leafOwner, target->webStart + length)};
    return AXErr::Success;
  }
  if (name == "AXNextTextMarkerForTextMarker") {
    auto m = parameter.get<AXTextMarker>();
    if (!m) return AXErr::IllegalArgument;
    auto target = resolve(*m);
    if (!target) return AXErr::NoValue;
    auto offset = decode(*m)->offset;
    if (offset >= static_cast<std::int64_t>(target->text.size())) return AXErr::NoValue;
    out = encode(*target, offset + 1);
    return AXErr::Success;
  }
  if (name == "AXBoundsForTextMarkerRange") {
    auto r = parameter.get<AXTextMarkerRange>();
    if (!r) return AXErr::IllegalArgument;
    auto target = resolve(r->start);
    if (!target || resolve(r->end) != target) return AXErr::NoValue;
    const auto start = decode(r->start)->offset, end = decode(r->end)->offset;
    if (end < start) return AXErr::NoValue;
    out = simTextBounds(*target, {start, end - start}, target->web->lines);
    return AXErr::Success;
  }
  if (name == "AXBoundsForRange" && !e.web) {
    if (!owner->web->leafBounds) return AXErr::ParameterizedAttributeUnsupported;
    auto r = parameter.get<AXRange>();
    auto value = e.attributes.find("AXValue");
    if (!r || value == e.attributes.end() || !value->second.plainString()) return AXErr::IllegalArgument;
    const auto length = static_cast<std::int64_t>(value->second.plainString()->size());
    if (r->location < 0 || r->length < 0 || r->location > length || r->length > length - r->location)
      return AXErr::IllegalArgument;
    out = simTextBounds(*owner, {e.webStart + r->location, r->length}, owner->web->lines);
    return AXErr::Success;
  }
  if (!e.web) return AXErr::ParameterizedAttributeUnsupported;
  return std::nullopt;
}

std::optional<AXError> SimDesktop::webWrite(SimElement& e, const std::string& name, const AXValue& value) {
  if (e.web && name == "AXSelectedTextMarkerRange") {
    auto r = value.get<AXTextMarkerRange>();
    if (!r) return AXErr::IllegalArgument;
    auto start = decode(r->start), end = decode(r->end);
    if (!start || !end || start->owner != e.id || end->owner != e.id || start->generation != e.web->generation ||
        end->generation != e.web->generation || end->offset < start->offset ||
        end->offset > static_cast<std::int64_t>(e.text.size()))
      return AXErr::IllegalArgument;
    SimApp* a = app(e.pid);
    if (!a) return AXErr::InvalidUIElement;
    // The same reaction as setting "AXSelectedTextRange".
    const SimReaction& re = a->reaction("select");
    if (re.ignore) return AXErr::Success;
    AXRange range{start->offset, end->offset - start->offset};
    auto it = webTexts_.find(e.id);
    std::weak_ptr<SimElement> weakNode = it == webTexts_.end() ? std::weak_ptr<SimElement>() : it->second;
    auto apply = [this, weakNode, range, sentAt = now()] {
      if (auto n = weakNode.lock()) applySelection(*n, range, sentAt);
    };
    if (re.latency > 0) at(re.latency, apply);
    else apply();
    return AXErr::Success;
  }
  if (name == "AXValue" && !e.web) {
    // Editing a leaf edits its stretch of the field's text.
    auto owner = e.webOwner.lock();
    auto text = value.text();
    auto old = e.attributes.find("AXValue");
    if (!owner || !owner->web) return std::nullopt;
    if (!text || old == e.attributes.end() || !old->second.plainString()) return AXErr::IllegalArgument;
    if (e.webStart + static_cast<std::int64_t>(old->second.plainString()->size()) >
        static_cast<std::int64_t>(owner->text.size()))
      return AXErr::CannotComplete;
    std::u16string updated = owner->text;
    updated.replace(static_cast<std::size_t>(e.webStart), old->second.plainString()->size(), *text);
    setValue(*owner, updated);
    return AXErr::Success;
  }
  return std::nullopt;
}

}  // namespace norv
