#include "platform/linux/freetype_text_metrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace norv {
namespace {

class FreeTypeTextMetrics final : public TextMetrics {
 public:
  ~FreeTypeTextMetrics() override {
    if (regular_) FT_Done_Face(regular_);
    if (bold_) FT_Done_Face(bold_);
    if (library_) FT_Done_FreeType(library_);
  }
  bool load() {
    if (FT_Init_FreeType(&library_) != 0) return false;
    if (FT_New_Face(library_, kSansFontPath, 0, &regular_) != 0) regular_ = nullptr;
    if (FT_New_Face(library_, kSansBoldFontPath, 0, &bold_) != 0) bold_ = nullptr;
    return regular_ && bold_ && regular_->units_per_EM > 0 && bold_->units_per_EM > 0;
  }

  // Widths come from the fonts' design units scaled to the size (what unhinted drawing advances),
  // with each character's glyph and advance looked up once.
  double width(std::u16string_view text, const Font& font) const override {
    if (!usable(font)) return 0;
    std::lock_guard lock(mutex_);
    FT_Face face = faceFor(font);
    return static_cast<double>(walk(text, font, [](FT_UInt, long) {})) * font.size / face->units_per_EM;
  }

  // The same walk as `width`: each glyph at the pen position that the measured width counts.
  std::vector<ShapedGlyph> shape(std::u16string_view text, const Font& font) const override {
    std::vector<ShapedGlyph> glyphs;
    if (!usable(font)) return glyphs;
    std::lock_guard lock(mutex_);
    const double scale = font.size / faceFor(font)->units_per_EM;
    glyphs.reserve(text.size());
    walk(text, font, [&](FT_UInt index, long pen) { glyphs.push_back({index, static_cast<double>(pen) * scale}); });
    return glyphs;
  }

  double lineHeight(const Font& font) const override {
    if (!usable(font)) return std::round(1.2 * std::max(0.0, font.size));
    FT_Face face = faceFor(font);
    return std::ceil(static_cast<double>(face->height) * font.size / face->units_per_EM);
  }

  double ascent(const Font& font) const override {
    if (!usable(font)) return 0;
    FT_Face face = faceFor(font);
    return static_cast<double>(face->ascender) * font.size / face->units_per_EM;
  }

 private:
  struct GlyphInfo {
    FT_UInt index = 0;
    long advance = 0;  // design units
  };
  static bool usable(const Font& font) { return std::isfinite(font.size) && font.size > 0 && font.size <= 1000; }
  FT_Face faceFor(const Font& font) const { return font.weight == FontWeight::Semibold ? bold_ : regular_; }

  // Walks the text's code points (a lone surrogate as U+FFFD): `glyph(index, pen)` with each glyph and
  // the pen position in design units before its advance (kerning with the previous glyph applied);
  // returns the pen at the end. The caller holds the mutex.
  template <typename Glyph>
  long walk(std::u16string_view text, const Font& font, Glyph&& glyph) const {
    const bool bold = font.weight == FontWeight::Semibold;
    FT_Face face = faceFor(font);
    auto& cache = bold ? boldGlyphs_ : regularGlyphs_;
    long units = 0;
    FT_UInt previous = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t cp = text[i];
      if ((cp & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
      else if ((cp & 0xF800) == 0xD800)
        cp = 0xFFFD;
      auto it = cache.find(cp);
      if (it == cache.end()) {
        GlyphInfo g{FT_Get_Char_Index(face, cp), 0};
        if (FT_Load_Glyph(face, g.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
          g.advance = face->glyph->advance.x;
        if (cache.size() < 65536) {
          it = cache.emplace(cp, g).first;
        } else {
          glyph(g.index, units);
          units += g.advance;
          previous = g.index;
          continue;
        }
      }
      const GlyphInfo& g = it->second;
      if (previous && g.index && FT_HAS_KERNING(face)) {
        const std::uint64_t key = (std::uint64_t{bold} << 63) | (std::uint64_t{previous} << 32) | g.index;
        auto k = kerning_.find(key);
        if (k == kerning_.end()) {
          FT_Vector v{0, 0};
          if (FT_Get_Kerning(face, previous, g.index, FT_KERNING_UNSCALED, &v) != 0) v.x = 0;
          if (kerning_.size() < (1u << 20)) k = kerning_.emplace(key, v.x).first;
          units += v.x;
        } else {
          units += k->second;
        }
      }
      glyph(g.index, units);
      units += g.advance;
      previous = g.index;
    }
    return units;
  }

  FT_Library library_ = nullptr;
  FT_Face regular_ = nullptr;
  FT_Face bold_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::unordered_map<char32_t, GlyphInfo> regularGlyphs_, boldGlyphs_;
  mutable std::unordered_map<std::uint64_t, long> kerning_;
};

}  // namespace

std::shared_ptr<const TextMetrics> makeFreeTypeTextMetrics() {
  auto metrics = std::make_shared<FreeTypeTextMetrics>();
  if (!metrics->load()) return nullptr;
  return metrics;
}

}  // namespace norv
