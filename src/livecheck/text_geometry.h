#pragma once
// Where ranges of the held field's text lie on screen. A field that answers "AXBoundsForRange" is
// measured directly; one that does not is measured through the "AXStaticText" leaves of its content
// tree, mapped onto the field's value ("pieces"), each leaf asked itself or through text markers.
// The pieces also give the text-marker range of a range (to select inside web content) and the
// read-only stretches of the value. After an edit of the value the pieces are brought up to date
// from the edit alone where that gives exactly what a new walk would (see updatePieces). One per
// engine; main loop only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "livecheck/records.h"
#include "platform/accessibility.h"
#include "platform/geometry.h"

namespace norv {

class NorvTextGeometry {
 public:
  enum class Mode { unknown, direct, contentTree };

  // One static-text leaf mapped onto the field's value.
  struct Piece {
    AXElement element;
    std::int64_t start = 0;   // UTF-16 offset in the value where the leaf's text was found
    std::int64_t length = 0;  // UTF-16 length of the leaf's text
    bool locked = false;      // the leaf's "AXValue" is not settable: read-only text
    AXElement parent;         // the node whose children listed the leaf
    int visit = 0;            // the leaf's place among the nodes the walk visited, from 0
    bool carried = false;     // `locked` was carried over an edit, not read for this value
  };

  static constexpr int nodeBudget = 2000;              // most nodes one build visits
  static constexpr int maxDepth = 24;                  // deepest level visited; the field is level 0
  static constexpr double staleRebuildInterval = 0.5;  // least time between builds caused by a dead leaf

  // `now` gives the loop's time in seconds.
  NorvTextGeometry(Accessibility& ax, std::function<double()> now) : ax_(ax), now_(std::move(now)) {}

  // Rectangles (top-left screen points, never empty) that cover `range` of `value`: one when measured
  // directly, one per measured piece otherwise; none when nothing could be measured.
  std::vector<Rect> bounds(const AXElement& field, const std::u16string& value, NorvTextRange range);
  // A text-marker range spanning `range`, when the pieces give one.
  std::optional<AXTextMarkerRange> markerRange(const AXElement& field, const std::u16string& value,
                                               NorvTextRange range);
  // The read-only pieces in value order; none when there are no pieces or all are read-only. A page
  // may make a leaf read-only or editable in place, and a leaf kept over an edit was not read again:
  // the kept pieces that `holding` (the ranges of the issues) overlaps have their flag read again
  // first, one call each, once per value.
  std::vector<NorvTextRange> lockedRanges(const AXElement& field, const std::u16string& value,
                                          const std::vector<NorvTextRange>& holding = {});
  void reset();
  // "gm", the mode's letter (u, d, t), ".pc" and the number of pieces: e.g. "gmt.pc12".
  std::string diagnosticState() const;

  // Whether a UTF-16 unit may stand between two mapped leaves.
  static bool isGapCharacter(char16_t c);

  Mode mode = Mode::unknown;
  std::vector<Piece> pieces;                 // ascending `start`, never overlapping
  std::optional<std::u16string> piecesValue;  // the value `pieces` were built for
  double piecesBuiltAt = 0;
  bool piecesUpdated = false;  // the pieces came from updatePieces, not from a walk of their own

 private:
  // One build: the walk's node count and the cursor in the value behind the last mapped leaf; whether
  // the budget stopped it, and whether every node it reached was read and every leaf mapped.
  struct Walk {
    const std::u16string& value;
    int visited = 0;
    std::size_t cursor = 0;
    bool cut = false;
    bool clean = true;
  };
  // A node whose children the walk read.
  struct Parent {
    int visit = 0;        // its own place among the visited nodes
    int depth = 0;
    int children = 0;     // children visited
    bool leaves = true;   // each of those a mapped leaf
    AXElement up;         // its own parent; none for the field
    std::vector<std::uint64_t> listed;  // the identities of the children it listed, in order
  };
  static std::vector<std::uint64_t> identities(const AXValueList& list);
  std::optional<Rect> boundsForRange(const AXElement& element, NorvTextRange range);
  // The pieces for `value`: brought up to date from the last ones when that can be proved exact, else
  // a new walk.
  void refreshPieces(const AXElement& field, const std::u16string& value);
  void rebuildPieces(const AXElement& field, const std::u16string& value);
  bool updatePieces(const AXElement& field, const std::u16string& value);
  void collect(const AXElement& element, const AXElement& parent, int depth, Walk& walk);
  // Maps a leaf found by the walk onto the value, behind the leaves mapped before it.
  void mapLeaf(const AXElement& element, std::u16string_view text, bool locked, Walk& walk);
  // The rectangles of the pieces that `range` crosses, and whether a dead leaf was met.
  std::pair<std::vector<Rect>, bool> pieceRects(NorvTextRange range);
  std::optional<AXTextMarkerRange> markers(NorvTextRange range);
  std::optional<Rect> markerBounds(const AXElement& element, NorvTextRange local);
  bool isAlive(const AXElement& element);
  std::optional<AXTextMarker> marker(const AXElement& element, std::int64_t offset);
  std::optional<AXTextMarker> step(const AXElement& element, AXTextMarker from, std::int64_t times);
  std::optional<AXValue> parameterized(const AXElement& element, const std::string& name, const AXValue& parameter);
  std::optional<std::u16string> string(const AXElement& element, const std::string& name);
  static std::optional<Rect> rect(const std::optional<AXValue>& value);

  Accessibility& ax_;
  std::function<double()> now_;
  // What the last build saw beyond the pieces: its field, the walk's end and the parents of leaves.
  AXElement piecesField_;
  bool walkCut_ = false;
  bool walkClean_ = false;
  std::unordered_map<std::uint64_t, Parent> parents_;  // by element identity
};

}  // namespace norv
