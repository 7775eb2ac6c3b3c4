// Text geometry (see text_geometry.h). Every Accessibility failure counts as no answer.
#include "livecheck/text_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/text.h"
#include "livecheck/norv_live_check.h"
#include "transfer/in_place_edit.h"

namespace norv {

namespace {

// Whether the pieces were built for this value. Every measuring asks, so the units are compared as
// bytes (memcmp), which is exact and several times faster than comparing them one by one.
bool builtFor(const std::optional<std::u16string>& piecesValue, const std::u16string& value) {
  return piecesValue && piecesValue->size() == value.size() &&
         std::memcmp(piecesValue->data(), value.data(), value.size() * sizeof(char16_t)) == 0;
}

}  // namespace

bool NorvTextGeometry::isGapCharacter(char16_t c) {
  switch (c) {
    case 0xFFFC:  // object replacement character
    case 0x200B:  // zero width space
    case 0x200C:  // zero width non-joiner
    case 0x200D:  // zero width joiner
    case 0x2060:  // word joiner
    case 0xFEFF:  // zero width no-break space
      return true;
    default:
      return isWhitespaceOrNewline(c);
  }
}

std::optional<std::u16string> NorvTextGeometry::string(const AXElement& element, const std::string& name) {
  AXValue value;
  if (ax_.copyAttribute(element, name, value) != AXErr::Success) return std::nullopt;
  if (auto s = value.plainString()) return *s;
  return std::nullopt;
}

std::optional<AXValue> NorvTextGeometry::parameterized(const AXElement& element, const std::string& name,
                                                       const AXValue& parameter) {
  AXValue value;
  if (ax_.copyParameterizedAttribute(element, name, parameter, value) != AXErr::Success) return std::nullopt;
  return value;
}

// Only a rectangle with a size counts; a zero-size (or non-finite) answer is no answer.
std::optional<Rect> NorvTextGeometry::rect(const std::optional<AXValue>& value) {
  if (!value) return std::nullopt;
  auto r = value->get<Rect>();
  if (!r || !std::isfinite(r->x) || !std::isfinite(r->y) || !std::isfinite(r->width) || !std::isfinite(r->height))
    return std::nullopt;
  if (!(r->width > 0) || !(r->height > 0)) return std::nullopt;
  return *r;
}

std::optional<Rect> NorvTextGeometry::boundsForRange(const AXElement& element, NorvTextRange range) {
  return rect(parameterized(element, "AXBoundsForRange", AXRange{range.location, range.length}));
}

// Dead only when the element itself is gone; any other failure leaves it alive.
bool NorvTextGeometry::isAlive(const AXElement& element) {
  AXValue role;
  return ax_.copyAttribute(element, "AXRole", role) != AXErr::InvalidUIElement;
}

std::vector<Rect> NorvTextGeometry::bounds(const AXElement& field, const std::u16string& value, NorvTextRange range) {
  if (range.length <= 0) return {};
  if (mode != Mode::contentTree) {
    if (auto r = boundsForRange(field, range)) {
      mode = Mode::direct;
      return {*r};
    }
    // A field that answered once is never measured through its tree.
    if (mode == Mode::direct) return {};
    mode = Mode::contentTree;
  }
  if (!builtFor(piecesValue, value)) refreshPieces(field, value);
  auto [rects, stale] = pieceRects(range);
  // A kept leaf that died proves the update wrong: walk at once.
  if (stale && (piecesUpdated || now_() - piecesBuiltAt >= staleRebuildInterval)) {
    rebuildPieces(field, value);
    return pieceRects(range).first;
  }
  return rects;
}

void NorvTextGeometry::refreshPieces(const AXElement& field, const std::u16string& value) {
  if (!updatePieces(field, value)) rebuildPieces(field, value);
}

void NorvTextGeometry::rebuildPieces(const AXElement& field, const std::u16string& value) {
  // Even a build that finds nothing counts, for the value test and the rebuild interval.
  piecesValue = value;
  piecesBuiltAt = now_();
  piecesUpdated = false;
  piecesField_ = field;
  pieces.clear();
  parents_.clear();
  Walk walk{value};
  collect(field, nullptr, 0, walk);
  walkCut_ = walk.cut;
  walkClean_ = walk.clean;
}

// After an edit of the value only the leaves over the edited stretch can hold other text; the page
// may also have made new leaves, or dropped some, among their parent's children. So the parent's
// children are read again: a child that is a piece off the edit keeps its text (no calls), any other
// is read as the walk reads it, and they are mapped as the walk maps them. The pieces before the
// parent stay; those after it move with the edit, once the first of them is shown to map where a
// walk would put it. Whenever that cannot be shown (a walk that dropped or skipped something, an
// edit over several parents, a parent gone, the budget's cut moving back), the answer is a walk.
std::vector<std::uint64_t> NorvTextGeometry::identities(const AXValueList& list) {
  std::vector<std::uint64_t> out;
  out.reserve(list.size());
  for (const auto& child : list)
    if (AXElement e = child.element()) out.push_back(e->identity());
  return out;
}

bool NorvTextGeometry::updatePieces(const AXElement& field, const std::u16string& value) {
  if (!piecesValue || pieces.empty() || !walkClean_ || !sameElement(field, piecesField_)) return false;
  const std::u16string& old = *piecesValue;
  std::size_t prefix = 0;
  while (prefix < old.size() && prefix < value.size() && old[prefix] == value[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < old.size() - prefix && suffix < value.size() - prefix &&
         old[old.size() - 1 - suffix] == value[value.size() - 1 - suffix])
    ++suffix;
  // Where the same value could come from an edit placed further back (a letter typed next to the
  // same letter), the page may have changed the leaves there: they count as over the edit too.
  std::size_t tail = suffix;
  while (tail < old.size() && tail < value.size() && old[old.size() - 1 - tail] == value[value.size() - 1 - tail])
    ++tail;
  const auto editStart = static_cast<std::int64_t>(std::min(prefix, old.size() - tail));
  const auto editEnd = static_cast<std::int64_t>(old.size() - suffix);  // in the old value
  const auto delta = static_cast<std::int64_t>(value.size()) - static_cast<std::int64_t>(old.size());

  // The pieces over the edit, or touching it: one parent's, which must hold them all.
  auto first = static_cast<std::size_t>(std::partition_point(pieces.begin(), pieces.end(), [&](const Piece& p) {
                                          return p.start + p.length < editStart;
                                        }) -
                                        pieces.begin());
  if (first == pieces.size() || pieces[first].start > editEnd || !pieces[first].parent) return false;
  const AXElement parent = pieces[first].parent;
  std::size_t lastTouched = first;
  while (lastTouched + 1 < pieces.size() && pieces[lastTouched + 1].start <= editEnd) {
    ++lastTouched;
    if (!sameElement(pieces[lastTouched].parent, parent)) return false;
  }
  auto info = parents_.find(parent->identity());
  if (info == parents_.end() || !info->second.leaves) return false;
  const Parent before = info->second;
  // The parent's pieces: all its visited children, in a row.
  std::size_t runStart = first, runEnd = lastTouched + 1;
  while (runStart > 0 && sameElement(pieces[runStart - 1].parent, parent)) --runStart;
  while (runEnd < pieces.size() && sameElement(pieces[runEnd].parent, parent)) ++runEnd;
  if (static_cast<int>(runEnd - runStart) != before.children) return false;
  // Nothing came or went around the parent: each ancestor lists the same children as before.
  for (AXElement up = before.up; up;) {
    auto node = parents_.find(up->identity());
    AXValue listed;
    if (node == parents_.end() || ax_.copyAttribute(up, "AXChildren", listed) != AXErr::Success) return false;
    const auto* now = listed.get<AXValueList>();
    if (!now || identities(*now) != node->second.listed) return false;
    up = node->second.up;
  }

  AXValue children;
  if (ax_.copyAttribute(parent, "AXChildren", children) != AXErr::Success) return false;
  const auto* list = children.get<AXValueList>();
  if (!list) return false;
  // Pieces of the parent off the edit, by element.
  std::unordered_map<std::uint64_t, std::size_t> kept;
  for (std::size_t i = runStart; i < runEnd; ++i)
    if (i < first || i > lastTouched) kept.emplace(pieces[i].element->identity(), i);

  std::vector<Piece> updated(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(runStart));
  for (Piece& p : updated) p.carried = true;
  std::swap(pieces, updated);  // the walk's steps below add to `pieces`; `updated` holds the old ones
  Walk walk{value};
  walk.visited = before.visit + 1;
  walk.cursor = runStart > 0 ? static_cast<std::size_t>(pieces.back().start + pieces.back().length) : 0;
  Parent after{before.visit, before.depth, 0, true, before.up, identities(*list)};
  std::vector<std::uint64_t> later;  // the parents after this one, numbered as before
  for (const auto& [id, node] : parents_)
    if (node.visit > before.visit) later.push_back(id);
  for (const auto& child : *list) {
    AXElement e = child.element();
    if (!e) continue;
    const std::size_t count = pieces.size();
    const int visitedBefore = walk.visited;
    if (auto k = kept.find(e->identity()); k != kept.end()) {
      if (walk.visited >= nodeBudget) {
        walk.cut = true;
        continue;
      }
      const Piece& was = updated[k->second];
      ++walk.visited;
      mapLeaf(was.element,
              std::u16string_view(old).substr(static_cast<std::size_t>(was.start), static_cast<std::size_t>(was.length)),
              was.locked, walk);
      if (pieces.size() == count) {
        walk.clean = false;
      } else {
        pieces.back().parent = parent;
        pieces.back().visit = visitedBefore;
        pieces.back().carried = true;
      }
    } else {
      collect(e, parent, before.depth + 1, walk);
    }
    if (walk.visited > visitedBefore) {
      ++after.children;
      if (pieces.size() != count + 1 || walk.visited != visitedBefore + 1) after.leaves = false;
    }
  }
  const int shift = walk.visited - (before.visit + 1 + before.children);
  bool exact = walk.clean && !(walkCut_ && shift < 0);
  // The pieces after the parent, moved with the edit; the first must map where a walk would put it.
  bool cut = walkCut_ || walk.cut;
  for (std::size_t i = runEnd; exact && i < updated.size(); ++i) {
    Piece p = updated[i];
    p.start += delta;
    p.visit += shift;
    p.carried = true;
    if (p.visit >= nodeBudget) {
      cut = true;
      break;
    }
    if (i == runEnd) {
      const std::size_t at = value.find(
          std::u16string_view(old).substr(static_cast<std::size_t>(updated[i].start), static_cast<std::size_t>(p.length)),
          walk.cursor);
      exact = at == static_cast<std::size_t>(p.start) &&
              std::all_of(value.begin() + static_cast<std::ptrdiff_t>(walk.cursor),
                          value.begin() + static_cast<std::ptrdiff_t>(at), isGapCharacter);
    }
    pieces.push_back(std::move(p));
  }
  if (!exact) {
    pieces = std::move(updated);
    return false;
  }
  for (auto id : later) parents_[id].visit += shift;
  parents_[parent->identity()] = std::move(after);
  piecesValue = value;
  piecesBuiltAt = now_();
  piecesUpdated = true;
  walkCut_ = cut;
  return true;
}

// Each leaf takes the first occurrence of its text after the previous mapped leaf, with nothing but
// gap characters between; anything else (labels, placeholders) is dropped. Leaves are mapped in the
// walk's order as it finds them.
void NorvTextGeometry::mapLeaf(const AXElement& element, std::u16string_view text, bool locked, Walk& walk) {
  const std::u16string& value = walk.value;
  const std::size_t at = value.find(text, walk.cursor);
  if (at == std::u16string::npos) return;
  if (!std::all_of(value.begin() + static_cast<std::ptrdiff_t>(walk.cursor),
                   value.begin() + static_cast<std::ptrdiff_t>(at), isGapCharacter))
    return;
  pieces.push_back({element, static_cast<std::int64_t>(at), static_cast<std::int64_t>(text.size()), locked, {}, 0});
  walk.cursor = at + text.size();
}

// Depth-first, pre-order, in child order; a static text is a leaf. Every visited node counts.
void NorvTextGeometry::collect(const AXElement& element, const AXElement& parent, int depth, Walk& walk) {
  if (walk.visited >= nodeBudget) {
    walk.cut = true;
    return;
  }
  if (depth > maxDepth) {
    walk.clean = false;
    return;
  }
  const int visit = walk.visited++;
  // Like every element the live check addresses: a hung application costs 0.15 s a call, not the
  // default time-out. The pieces keep the element, and with it this time-out.
  ax_.setMessagingTimeout(element, NorvLiveCheck::messagingTimeout);
  const auto role = string(element, "AXRole");
  if (!role) walk.clean = false;  // unread: a later read may find a leaf
  if (role == u"AXStaticText") {
    const std::size_t count = pieces.size();
    auto text = string(element, "AXValue");
    if (text && !text->empty())
      mapLeaf(element, *text, !NorvInPlaceEdit::isSettable(ax_, element, "AXValue"), walk);
    if (pieces.size() == count) {
      walk.clean = false;  // dropped: it might map after another edit
    } else {
      pieces.back().parent = parent;
      pieces.back().visit = visit;
    }
    return;
  }
  AXValue children;
  if (ax_.copyAttribute(element, "AXChildren", children) != AXErr::Success) return;
  const auto* list = children.get<AXValueList>();
  if (!list) return;
  Parent node{visit, depth, 0, true, parent, identities(*list)};
  for (const auto& child : *list) {
    AXElement e = child.element();
    if (!e) continue;
    const std::size_t count = pieces.size();
    const int before = walk.visited;
    collect(e, element, depth + 1, walk);
    if (walk.visited == before) continue;  // cut off
    ++node.children;
    if (pieces.size() != count + 1 || walk.visited != before + 1) node.leaves = false;
  }
  parents_[element->identity()] = std::move(node);
}

std::pair<std::vector<Rect>, bool> NorvTextGeometry::pieceRects(NorvTextRange range) {
  std::vector<Rect> rects;
  bool stale = false;
  // Pieces are ascending and disjoint: start at the first that ends after the range's start.
  auto first = std::partition_point(pieces.begin(), pieces.end(), [&](const Piece& p) {
    return p.start + p.length <= range.location;
  });
  for (auto it = first; it != pieces.end() && it->start < range.end(); ++it) {
    const Piece& piece = *it;
    const std::int64_t lower = std::max(range.location, piece.start);
    const std::int64_t upper = std::min(range.end(), piece.start + piece.length);
    if (lower >= upper) continue;
    const NorvTextRange local{lower - piece.start, upper - lower};
    auto r = boundsForRange(piece.element, local);
    if (!r) r = markerBounds(piece.element, local);
    if (r) {
      rects.push_back(*r);
    } else if (!stale && !isAlive(piece.element)) {
      stale = true;
    }
  }
  return {std::move(rects), stale};
}

std::optional<AXTextMarker> NorvTextGeometry::step(const AXElement& element, AXTextMarker from, std::int64_t times) {
  // One step is one UTF-16 unit.
  for (std::int64_t i = 0; i < times; ++i) {
    auto next = parameterized(element, "AXNextTextMarkerForTextMarker", from);
    if (!next) return std::nullopt;
    auto m = next->get<AXTextMarker>();
    if (!m) return std::nullopt;
    from = *m;
  }
  return from;
}

std::optional<AXTextMarker> NorvTextGeometry::marker(const AXElement& element, std::int64_t offset) {
  auto whole = parameterized(element, "AXTextMarkerRangeForUIElement", element);
  const auto* range = whole ? whole->get<AXTextMarkerRange>() : nullptr;
  if (!range) return std::nullopt;
  return step(element, range->start, offset);
}

std::optional<Rect> NorvTextGeometry::markerBounds(const AXElement& element, NorvTextRange local) {
  auto start = marker(element, local.location);
  if (!start) return std::nullopt;
  auto end = step(element, *start, local.length);
  if (!end) return std::nullopt;
  return rect(parameterized(element, "AXBoundsForTextMarkerRange", AXTextMarkerRange{*start, *end}));
}

std::optional<AXTextMarkerRange> NorvTextGeometry::markers(NorvTextRange range) {
  const std::int64_t location = range.location, end = range.end();
  auto startPiece = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) {
    return p.start <= location && location < p.start + p.length;
  });
  auto endPiece = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) {
    return p.start < end && end <= p.start + p.length;
  });
  if (startPiece == pieces.end() || endPiece == pieces.end()) return std::nullopt;
  auto startMarker = marker(startPiece->element, location - startPiece->start);
  if (!startMarker) return std::nullopt;
  auto endMarker = marker(endPiece->element, end - endPiece->start);
  if (!endMarker) return std::nullopt;
  return AXTextMarkerRange{*startMarker, *endMarker};
}

std::optional<AXTextMarkerRange> NorvTextGeometry::markerRange(const AXElement& field, const std::u16string& value,
                                                               NorvTextRange range) {
  if (!builtFor(piecesValue, value)) refreshPieces(field, value);
  if (auto found = markers(range)) return found;
  rebuildPieces(field, value);
  return markers(range);
}

std::vector<NorvTextRange> NorvTextGeometry::lockedRanges(const AXElement& field, const std::u16string& value,
                                                          const std::vector<NorvTextRange>& holding) {
  if (!builtFor(piecesValue, value)) refreshPieces(field, value);
  for (const NorvTextRange& range : holding) {
    if (range.length <= 0) continue;
    auto it = std::partition_point(pieces.begin(), pieces.end(), [&](const Piece& p) {
      return p.start + p.length <= range.location;
    });
    for (; it != pieces.end() && it->start < range.end(); ++it) {
      if (!it->carried) continue;
      bool settable = false;
      const AXError read = ax_.isAttributeSettable(it->element, "AXValue", settable);
      if (read == AXErr::InvalidUIElement) {
        // A kept leaf that died proves the update wrong: walk, which reads every flag.
        rebuildPieces(field, value);
        break;
      }
      it->locked = !(read == AXErr::Success && settable);
      it->carried = false;
    }
  }
  if (std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.locked; })) return {};
  std::vector<NorvTextRange> out;
  for (const auto& p : pieces)
    if (p.locked) out.push_back({p.start, p.length});
  return out;
}

void NorvTextGeometry::reset() {
  mode = Mode::unknown;
  pieces.clear();
  piecesValue.reset();
  piecesBuiltAt = 0;
  piecesUpdated = false;
  piecesField_.reset();
  walkCut_ = false;
  walkClean_ = false;
  parents_.clear();
}

std::string NorvTextGeometry::diagnosticState() const {
  const char* letter = mode == Mode::direct ? "d" : mode == Mode::contentTree ? "t" : "u";
  return std::string("gm") + letter + ".pc" + std::to_string(pieces.size());
}

}  // namespace norv
