#pragma once
// Text measurement behind one interface: the binary measures with the fonts the renderer draws with;
// tests use a fixed model in which every width and line height is a simple product, so heights
// and wraps are exact.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norv {

enum class FontWeight { Regular, Medium, Semibold };

// The system font at a size (points) and weight.
struct Font {
  double size = 13;
  FontWeight weight = FontWeight::Regular;
  bool operator==(const Font&) const = default;
};

// One glyph of a shaped line: the font's glyph index and its pen position from the line's start.
struct ShapedGlyph {
  std::uint32_t index = 0;
  double x = 0;
};

class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  // Advance width of UTF-16 text on one line.
  virtual double width(std::u16string_view text, const Font& font) const = 0;
  // The glyphs of one line placed as `width` measured them, so that text is drawn where it was laid
  // out; empty where the metrics know no glyphs (the model).
  virtual std::vector<ShapedGlyph> shape(std::u16string_view, const Font&) const { return {}; }
  // Distance from one line's top to the next one's.
  virtual double lineHeight(const Font& font) const = 0;
  // Distance from a line's top to its baseline.
  virtual double ascent(const Font& font) const = 0;
};

// The fixed model: each code point advances half the font size, a line is round(1.2 x size) high
// with its baseline at 0.8 x size.
class ModelTextMetrics final : public TextMetrics {
 public:
  double width(std::u16string_view text, const Font& font) const override;
  double lineHeight(const Font& font) const override;
  double ascent(const Font& font) const override;
};

// The metrics views measure with; the model until someone installs others.
const TextMetrics& textMetrics();
std::shared_ptr<const TextMetrics> textMetricsShared();
void setTextMetrics(std::shared_ptr<const TextMetrics> metrics);

}  // namespace norv
