#include "platform/linux/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace norv {
namespace {

// Next code point of UTF-8 text; invalid bytes read as U+FFFD.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

void blend(Image& img, const FT_Bitmap& bm, std::int64_t left, std::int64_t top, const TextRun& run) {
  for (unsigned row = 0; row < bm.rows; ++row) {
    std::int64_t y = top + row;
    if (y < 0 || y >= img.height) continue;
    for (unsigned col = 0; col < bm.width; ++col) {
      std::int64_t x = left + col;
      if (x < 0 || x >= img.width) continue;
      unsigned a = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col];
      if (a == 0) continue;
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>((run.r * a + p[0] * (255 - a)) / 255);
      p[1] = static_cast<std::uint8_t>((run.g * a + p[1] * (255 - a)) / 255);
      p[2] = static_cast<std::uint8_t>((run.b * a + p[2] * (255 - a)) / 255);
    }
  }
}

}  // namespace

bool drawText(Image& image, const std::vector<TextRun>& runs, const std::string& fontPath) {
  if (!image.valid()) return false;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, fontPath.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    return false;
  }
  for (const auto& run : runs) {
    if (!std::isfinite(run.pixelSize) || run.pixelSize < 1 || run.pixelSize > 1000 || !std::isfinite(run.x) ||
        !std::isfinite(run.baseline) || std::fabs(run.x) > 1e7 || std::fabs(run.baseline) > 1e7)
      continue;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(run.pixelSize)));
    double penX = run.x;
    FT_UInt previous = 0;
    for (std::size_t i = 0; i < run.text.size();) {
      char32_t cp = nextCodePoint(run.text, i);
      FT_UInt glyph = FT_Get_Char_Index(face, cp);
      if (previous && glyph && FT_HAS_KERNING(face)) {
        FT_Vector k;
        if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &k) == 0) penX += k.x / 64.0;
      }
      if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
      FT_GlyphSlot slot = face->glyph;
      blend(image, slot->bitmap, static_cast<std::int64_t>(std::lround(penX)) + slot->bitmap_left,
            static_cast<std::int64_t>(std::lround(run.baseline)) - slot->bitmap_top, run);
      penX += slot->advance.x / 64.0;
      previous = glyph;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return true;
}

std::optional<Image> renderTextLines(std::int64_t width, std::int64_t height, const std::vector<std::string>& lines,
                                     double pixelSize, double margin, double lineSpacing) {
  Image img = Image::filled(width, height, 255, 255, 255);
  if (!img.valid()) return std::nullopt;
  std::vector<TextRun> runs;
  double baseline = margin + pixelSize;
  for (const auto& line : lines) {
    runs.push_back(TextRun{line, margin, baseline, pixelSize});
    baseline += pixelSize * lineSpacing;
  }
  if (!drawText(img, runs)) return std::nullopt;
  return img;
}

std::optional<Image> renderWarmUpImage() {
  Image img = Image::filled(192, 48, 255, 255, 255);
  if (!drawText(img, {TextRun{"Norv warm up", 8, 48 - 14, 24}})) return std::nullopt;
  return img;
}

}  // namespace norv
