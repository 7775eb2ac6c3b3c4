#include "platform/linux/freetype_text_metrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <mutex>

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
    return regular_ && bold_;
  }

  double width(std::u16string_view text, const Font& font) const override {
    std::lock_guard lock(mutex_);
    FT_Face face = sized(font);
    if (!face) return 0;
    double w = 0;
    FT_UInt previous = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t cp = text[i];
      if ((cp & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
      else if ((cp & 0xF800) == 0xD800)
        cp = 0xFFFD;
      FT_UInt glyph = FT_Get_Char_Index(face, cp);
      if (previous && glyph && FT_HAS_KERNING(face)) {
        FT_Vector k;
        if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNFITTED, &k) == 0) w += k.x / 64.0;
      }
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
        w += face->glyph->linearHoriAdvance / 65536.0;
      previous = glyph;
    }
    return w;
  }

  double lineHeight(const Font& font) const override {
    std::lock_guard lock(mutex_);
    FT_Face face = sized(font);
    return face ? std::ceil(face->size->metrics.height / 64.0) : std::round(1.2 * font.size);
  }

  double ascent(const Font& font) const override {
    std::lock_guard lock(mutex_);
    FT_Face face = sized(font);
    return face ? face->size->metrics.ascender / 64.0 : 0.8 * font.size;
  }

 private:
  FT_Face sized(const Font& font) const {
    FT_Face face = font.weight == FontWeight::Semibold ? bold_ : regular_;
    if (!face || !std::isfinite(font.size) || font.size <= 0 || font.size > 1000) return nullptr;
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(font.size * 64)), 72, 72) != 0) return nullptr;
    return face;
  }

  FT_Library library_ = nullptr;
  FT_Face regular_ = nullptr;
  FT_Face bold_ = nullptr;
  mutable std::mutex mutex_;
};

}  // namespace

std::shared_ptr<const TextMetrics> makeFreeTypeTextMetrics() {
  auto metrics = std::make_shared<FreeTypeTextMetrics>();
  if (!metrics->load()) return nullptr;
  return metrics;
}

}  // namespace norv
