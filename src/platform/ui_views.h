#pragma once
// The views the suggestion card is made of, on top of the scene model's `View`: labels (one line,
// truncated at the tail, or wrapping), symbol images from a fixed table of glyphs, a spinning
// progress indicator, stacks with the few layout patterns the card uses, and custom-drawn views
// that draw into a recording graphics context. Views only hold data and lay themselves out; the
// renderer draws them and the window system routes mouse events to them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_metrics.h"
#include "platform/ui.h"

namespace norv {

struct TextStyle {
  Font font;
  Color color;
  bool operator==(const TextStyle&) const = default;
};

// UTF-16 text with a style per code unit, set by range.
class AttributedString {
 public:
  AttributedString() = default;
  AttributedString(std::u16string text, TextStyle style);
  const std::u16string& text() const { return text_; }
  std::size_t length() const { return text_.size(); }
  // Restyles [location, location + length); the caller keeps the range inside the text.
  void setStyle(std::size_t location, std::size_t length, TextStyle style);
  const TextStyle& styleAt(std::size_t index) const { return styles_[index_[index]]; }
  // The style the string was made with (also for empty text).
  TextStyle baseStyle() const { return styles_.empty() ? TextStyle{} : styles_.front(); }
  struct Segment {
    std::size_t start = 0, end = 0;  // UTF-16 units, end exclusive
    TextStyle style;
  };
  // Runs of one style over [from, to).
  std::vector<Segment> segments(std::size_t from, std::size_t to) const;
  // Width of [from, to) with the styles it carries.
  double width(std::size_t from, std::size_t to, const TextMetrics& metrics) const;
  // The tallest line and ascent among the styles used.
  double lineHeight(const TextMetrics& metrics) const;
  double ascent(const TextMetrics& metrics) const;

 private:
  std::u16string text_;
  std::vector<std::uint16_t> index_;  // per unit, into styles_
  std::vector<TextStyle> styles_;
};

// A label: one line (truncated at the tail with "…" when too narrow) or wrapping at word breaks
// over as many lines as needed (`maxLines` 0).
class Label final : public View {
 public:
  explicit Label(AttributedString text);
  // Line breaks and tabs of `text` show as spaces.
  static std::shared_ptr<Label> oneLine(std::u16string text, Font font, Color color);
  static std::shared_ptr<Label> wrapping(AttributedString text, double preferredMaxLayoutWidth);

  AttributedString text;
  int maxLines = 1;
  double preferredMaxLayoutWidth = 0;  // wrap width of a wrapping label; 0: its frame's width
  bool centered = false;               // lines centred in the frame (else at its top-left)

  // A laid-out line: [start, end) of the text, and whether "…" follows it.
  struct Line {
    std::size_t start = 0, end = 0;
    bool ellipsis = false;
    bool operator==(const Line&) const = default;
  };
  // The lines as laid out at the current frame width.
  const std::vector<Line>& lines() const { return lines_; }
  // The lines at `width`.
  std::vector<Line> lay(double width) const;
  // Text of the lines as shown, lines joined by "\n".
  std::u16string shownText() const;
  double lineHeight() const;

  Size measure(std::optional<double> width) const override;
  void layout() override;

 private:
  double wrapWidth(std::optional<double> width) const;
  std::vector<Line> lines_;
};

// A glyph of the fixed symbol table, in a unit square (y grows downwards), stroked with
// `lineWidth` (units of the square) unless filled.
struct SymbolStroke {
  Path path;
  bool fill = false;
};
struct SymbolGlyph {
  std::vector<SymbolStroke> strokes;
  double lineWidth = 0.09;
};
// The glyph of a symbol name; absent for every name the table does not hold. A name is only ever
// a key of this table.
const SymbolGlyph* findSymbol(std::string_view name);

class SymbolImageView final : public View {
 public:
  // Absent when the table has no glyph of that name.
  static std::shared_ptr<SymbolImageView> make(std::string_view name, Color tint, double pointSize,
                                               FontWeight weight = FontWeight::Regular);
  const std::string& name() const { return name_; }
  const SymbolGlyph& glyph() const { return *glyph_; }
  Color tint;
  double pointSize = 12;
  FontWeight weight = FontWeight::Regular;
  Size measure(std::optional<double> width) const override;

 private:
  SymbolImageView(std::string name, const SymbolGlyph* glyph) : name_(std::move(name)), glyph_(glyph) {}
  std::string name_;
  const SymbolGlyph* glyph_;
};

// An indeterminate spinning indicator.
class ProgressIndicator final : public View {
 public:
  enum class ControlSize { Regular, Small };
  ControlSize controlSize = ControlSize::Regular;
  bool spinning = true;
  bool indeterminate = true;
  void startAnimation() { animating_ = true; }
  void stopAnimation() { animating_ = false; }
  bool animating() const { return animating_; }
  Size measure(std::optional<double> width) const override;

 private:
  bool animating_ = false;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
};

// Arranged views one after another along the orientation. Cross-axis alignment: leading (the top of
// a horizontal stack), centred, or filling. Free width of a horizontal stack goes to the views that
// hug at 250 or less without a fixed width; missing width is taken from compressible views, the
// last first.
class StackView final : public View {
 public:
  enum class Orientation { Horizontal, Vertical };
  enum class Alignment { Leading, Center, Fill };
  enum class Distribution { Fill };
  StackView(Orientation orientation = Orientation::Horizontal) : orientation(orientation) {}

  Orientation orientation;
  Alignment alignment = Alignment::Center;
  Distribution distribution = Distribution::Fill;
  double spacing = 8;
  EdgeInsets edgeInsets;

  void addArrangedSubview(std::shared_ptr<View> view) { addSubview(std::move(view)); }
  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return subviews(); }
  void setCustomSpacing(double spacing, const View* after) { customSpacing_[after] = spacing; }
  // Takes an arranged view out; the spacing after it passes to the view before it.
  void removeArrangedSubview(const View* view);
  // The spacing after `view`: its custom spacing, else `spacing`.
  double spacingAfter(const View* view) const;

  Size measure(std::optional<double> width) const override;
  void layout() override;

 private:
  std::vector<double> widths(double inner) const;  // horizontal: each arranged view's width
  std::map<const View*, double> customSpacing_;
};

// What a custom view draws, recorded in its own coordinates.
struct DrawCommand {
  enum class Kind { FillRoundedRect, FillPath };
  Kind kind = Kind::FillPath;
  Rect rect;
  double radiusX = 0, radiusY = 0;
  Path path;
  Color color;
  bool operator==(const DrawCommand&) const = default;
};
class GraphicsContext {
 public:
  void fillRoundedRect(Rect rect, double radiusX, double radiusY, Color color);
  void fillPath(Path path, Color color);
  const std::vector<DrawCommand>& commands() const { return commands_; }

 private:
  std::vector<DrawCommand> commands_;
};

class CustomView : public View {
 public:
  using View::View;
  // True: y grows downwards in `draw`; false: upwards from the bottom edge.
  virtual bool isFlipped() const { return false; }
  virtual void draw(GraphicsContext& context, Rect dirty) const = 0;
};

}  // namespace norv
