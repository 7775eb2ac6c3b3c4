// Text geometry (see text_geometry.h). Every Accessibility failure counts as no answer.
#include "livecheck/text_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
  if (!builtFor(piecesValue, value)) rebuildPieces(field, value);
  auto [rects, stale] = pieceRects(range);
  if (stale && now_() - piecesBuiltAt >= staleRebuildInterval) {
    rebuildPieces(field, value);
    return pieceRects(range).first;
  }
  return rects;
}

void NorvTextGeometry::rebuildPieces(const AXElement& field, const std::u16string& value) {
  // Even a build that finds nothing counts, for the value test and the rebuild interval.
  piecesValue = value;
  piecesBuiltAt = now_();
  pieces.clear();
  Walk walk{value};
  collect(field, 0, walk);
}

// Each leaf takes the first occurrence of its text after the previous mapped leaf, with nothing but
// gap characters between; anything else (labels, placeholders) is dropped. Leaves are mapped in the
// walk's order as it finds them.
void NorvTextGeometry::mapLeaf(const AXElement& element, const std::u16string& text, bool locked, Walk& walk) {
  const std::u16string& value = walk.value;
  const std::size_t at = value.find(text, walk.cursor);
  if (at == std::u16string::npos) return;
  if (!std::all_of(value.begin() + static_cast<std::ptrdiff_t>(walk.cursor),
                   value.begin() + static_cast<std::ptrdiff_t>(at), isGapCharacter))
    return;
  pieces.push_back({element, static_cast<std::int64_t>(at), static_cast<std::int64_t>(text.size()), locked});
  walk.cursor = at + text.size();
}

// Depth-first, pre-order, in child order; a static text is a leaf. Every visited node counts.
void NorvTextGeometry::collect(const AXElement& element, int depth, Walk& walk) {
  if (walk.visited >= nodeBudget || depth > maxDepth) return;
  ++walk.visited;
  // Like every element the live check addresses: a hung application costs 0.15 s a call, not the
  // default time-out. The pieces keep the element, and with it this time-out.
  ax_.setMessagingTimeout(element, NorvLiveCheck::messagingTimeout);
  if (string(element, "AXRole") == u"AXStaticText") {
    auto text = string(element, "AXValue");
    if (text && !text->empty())
      mapLeaf(element, *text, !NorvInPlaceEdit::isSettable(ax_, element, "AXValue"), walk);
    return;
  }
  AXValue children;
  if (ax_.copyAttribute(element, "AXChildren", children) != AXErr::Success) return;
  const auto* list = children.get<AXValueList>();
  if (!list) return;
  for (const auto& child : *list)
    if (AXElement e = child.element()) collect(e, depth + 1, walk);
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
  if (!builtFor(piecesValue, value)) rebuildPieces(field, value);
  if (auto found = markers(range)) return found;
  rebuildPieces(field, value);
  return markers(range);
}

std::vector<NorvTextRange> NorvTextGeometry::lockedRanges(const AXElement& field, const std::u16string& value) {
  if (!builtFor(piecesValue, value)) rebuildPieces(field, value);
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
}

std::string NorvTextGeometry::diagnosticState() const {
  const char* letter = mode == Mode::direct ? "d" : mode == Mode::contentTree ? "t" : "u";
  return std::string("gm") + letter + ".pc" + std::to_string(pieces.size());
}

}  // namespace norv
