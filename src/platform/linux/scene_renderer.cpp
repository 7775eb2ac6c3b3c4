#include "platform/linux/scene_renderer.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/text.h"
#include "platform/linux/freetype_text_metrics.h"
#include "platform/ui_views.h"

namespace norv {
namespace {

constexpr double kTitleBar = 22;

// Fonts straight from Debian's DejaVu files through FreeType, loaded once and kept for the process
// (no font-configuration lookup). A face that cannot be loaded leaves its text undrawn.
struct Fonts {
  FT_Library library = nullptr;
  FT_Face title = nullptr;
  FT_Face mono = nullptr;
  FT_Face sans = nullptr;
};

const Fonts& fonts() {
  static const Fonts loaded = [] {
    Fonts f;
    if (FT_Init_FreeType(&f.library) != 0) return f;
    if (FT_New_Face(f.library, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, &f.title) != 0) f.title = nullptr;
    if (FT_New_Face(f.library, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0, &f.mono) != 0) f.mono = nullptr;
    if (FT_New_Face(f.library, kSansFontPath, 0, &f.sans) != 0) f.sans = nullptr;
    return f;
  }();
  return loaded;
}

bool useFace(cairo_t* cr, FT_Face face, double size) {
  if (!face) return false;
  cairo_font_face_t* ff = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_set_font_face(cr, ff);
  cairo_font_face_destroy(ff);
  cairo_set_font_size(cr, size);
  return true;
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedRect(cairo_t* cr, Rect r, double radius) {
  radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  if (radius <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x + r.width - radius, r.y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, r.x + r.width - radius, r.y + r.height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, r.x + radius, r.y + r.height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Quadratic segments become cubic ones with the same curve.
void tracePath(cairo_t* cr, const Path& path) {
  Point current;
  for (const auto& e : path.elements) {
    switch (e.op) {
      case PathElement::Op::Move:
        cairo_move_to(cr, e.to.x, e.to.y);
        current = e.to;
        break;
      case PathElement::Op::Line:
        cairo_line_to(cr, e.to.x, e.to.y);
        current = e.to;
        break;
      case PathElement::Op::Quad: {
        const Point q = e.control;
        cairo_curve_to(cr, current.x + 2.0 / 3 * (q.x - current.x), current.y + 2.0 / 3 * (q.y - current.y),
                       e.to.x + 2.0 / 3 * (q.x - e.to.x), e.to.y + 2.0 / 3 * (q.y - e.to.y), e.to.x, e.to.y);
        current = e.to;
        break;
      }
      case PathElement::Op::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

// A layer and its sublayers, in the coordinates of its superlayer (y up).
void drawLayer(cairo_t* cr, const Layer& layer) {
  if (layer.hidden) return;
  cairo_save(cr);
  cairo_translate(cr, layer.frame.x, layer.frame.y);
  const Rect local{0, 0, layer.frame.width, layer.frame.height};
  if (layer.backgroundColor && local.width > 0 && local.height > 0) {
    roundedRect(cr, local, layer.cornerRadius);
    setColor(cr, *layer.backgroundColor);
    cairo_fill(cr);
  }
  if (auto* shape = dynamic_cast<const ShapeLayer*>(&layer)) {
    cairo_new_path(cr);
    tracePath(cr, shape->path);
    if (shape->fillColor) {
      setColor(cr, *shape->fillColor);
      cairo_fill_preserve(cr);
    }
    if (shape->strokeColor && shape->lineWidth > 0) {
      setColor(cr, *shape->strokeColor);
      cairo_set_line_width(cr, shape->lineWidth);
      cairo_set_line_cap(cr, shape->lineCap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : shape->lineCap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                 : CAIRO_LINE_CAP_BUTT);
      cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
  }
  for (const auto& sub : layer.sublayers()) drawLayer(cr, *sub);
  if (layer.borderColor && layer.borderWidth > 0 && local.width > 0 && local.height > 0) {
    roundedRect(cr, local, layer.cornerRadius);
    setColor(cr, *layer.borderColor);
    cairo_set_line_width(cr, layer.borderWidth);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// ---- Views (top-left origin, y down) ----

// Text faces as the metrics measure them: unhinted advances, so the laid-out lines fit.
bool useTextFont(cairo_t* cr, const Font& font) {
  FT_Face face = font.weight == FontWeight::Semibold ? fonts().title : fonts().sans;
  if (!useFace(cr, face, font.size)) return false;
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  return true;
}

void drawLabel(cairo_t* cr, const Label& label) {
  const TextMetrics& m = textMetrics();
  const AttributedString& t = label.text;
  const double lh = t.lineHeight(m), asc = t.ascent(m);
  const auto& lines = label.lines();
  double y = label.centered ? (label.frame.height - lh * static_cast<double>(lines.size())) / 2 : 0;
  for (const auto& line : lines) {
    double x = 0;
    if (label.centered) {
      double w = t.width(line.start, line.end, m);
      if (line.ellipsis && line.end > line.start) w += m.width(u"\u2026", t.styleAt(line.end - 1).font);
      x = (label.frame.width - w) / 2;
    }
    auto segs = t.segments(line.start, line.end);
    for (const auto& seg : segs) {
      std::u16string_view piece = std::u16string_view(t.text()).substr(seg.start, seg.end - seg.start);
      if (useTextFont(cr, seg.style.font)) {
        setColor(cr, seg.style.color);
        // The glyphs where the measurement put them (kerning included), so runs meet as laid out.
        const auto shaped = m.shape(piece, seg.style.font);
        if (!shaped.empty()) {
          std::vector<cairo_glyph_t> glyphs;
          glyphs.reserve(shaped.size());
          for (const auto& g : shaped) glyphs.push_back({g.index, x + g.x, y + asc});
          cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        } else {
          std::string utf8 = toUtf8(piece);
          cairo_move_to(cr, x, y + asc);
          cairo_show_text(cr, utf8.c_str());
        }
      }
      x += m.width(piece, seg.style.font);
    }
    if (line.ellipsis) {
      const TextStyle style = t.length() ? t.styleAt(line.end > 0 ? line.end - 1 : 0) : TextStyle{};
      if (useTextFont(cr, style.font)) {
        setColor(cr, style.color);
        cairo_move_to(cr, x, y + asc);
        cairo_show_text(cr, "\u2026");
      }
    }
    y += lh;
  }
}

void drawSymbol(cairo_t* cr, const SymbolImageView& symbol) {
  const double side = std::min(symbol.frame.width, symbol.frame.height);
  if (side <= 0) return;
  const double glyphSide = std::min(side, symbol.pointSize);
  cairo_save(cr);
  cairo_translate(cr, (symbol.frame.width - glyphSide) / 2, (symbol.frame.height - glyphSide) / 2);
  cairo_scale(cr, glyphSide, glyphSide);
  setColor(cr, symbol.tint);
  cairo_set_line_width(cr, symbol.glyph().lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const auto& stroke : symbol.glyph().strokes) {
    cairo_new_path(cr);
    tracePath(cr, stroke.path);
    if (stroke.fill) cairo_fill(cr);
    else cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void drawSpinner(cairo_t* cr, const ProgressIndicator& spinner, Color color) {
  const double r = std::min(spinner.frame.width, spinner.frame.height) / 2;
  if (r <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, spinner.frame.width / 2, spinner.frame.height / 2);
  cairo_set_line_width(cr, std::max(1.0, r / 4));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    setColor(cr, color.withAlpha(color.a * (0.25 + 0.75 * i / 7.0)));
    cairo_move_to(cr, std::cos(a) * r * 0.45, std::sin(a) * r * 0.45);
    cairo_line_to(cr, std::cos(a) * r * 0.95, std::sin(a) * r * 0.95);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void drawCustom(cairo_t* cr, const CustomView& view) {
  GraphicsContext context;
  view.draw(context, view.bounds());
  cairo_save(cr);
  if (!view.isFlipped()) {
    cairo_translate(cr, 0, view.frame.height);
    cairo_scale(cr, 1, -1);
  }
  for (const auto& c : context.commands()) {
    cairo_new_path(cr);
    if (c.kind == DrawCommand::Kind::FillRoundedRect) roundedRect(cr, c.rect, std::min(c.radiusX, c.radiusY));
    else tracePath(cr, c.path);
    setColor(cr, c.color);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void drawView(cairo_t* cr, const View& view, Color inherited) {
  cairo_save(cr);
  cairo_translate(cr, view.frame.x, view.frame.y);
  const Rect local = view.bounds();
  const Layer* layer = view.layer().get();
  if (layer && layer->hidden) {
    cairo_restore(cr);
    return;
  }
  if (layer && layer->backgroundColor && local.width > 0 && local.height > 0) {
    cairo_new_path(cr);
    roundedRect(cr, local, layer->cornerRadius);
    setColor(cr, *layer->backgroundColor);
    cairo_fill(cr);
  }
  if (layer && layer->masksToBounds) {
    cairo_new_path(cr);
    roundedRect(cr, local, layer->cornerRadius);
    cairo_clip(cr);
  }
  if (auto* label = dynamic_cast<const Label*>(&view)) {
    drawLabel(cr, *label);
    if (label->text.length()) inherited = label->text.styleAt(0).color;
  } else if (auto* symbol = dynamic_cast<const SymbolImageView*>(&view)) {
    drawSymbol(cr, *symbol);
  } else if (auto* spinner = dynamic_cast<const ProgressIndicator*>(&view)) {
    drawSpinner(cr, *spinner, inherited);
  } else if (auto* custom = dynamic_cast<const CustomView*>(&view)) {
    drawCustom(cr, *custom);
  }
  // A spinner takes the colour of the label beside it.
  for (const auto& sub : view.subviews())
    if (auto* l = dynamic_cast<const Label*>(sub.get()); l && l->text.length()) inherited = l->text.styleAt(0).color;
  for (const auto& sub : view.subviews()) drawView(cr, *sub, inherited);
  if (layer && layer->borderColor && layer->borderWidth > 0 && local.width > 0 && local.height > 0) {
    cairo_new_path(cr);
    const double inset = layer->borderWidth / 2;
    roundedRect(cr, {inset, inset, local.width - 2 * inset, local.height - 2 * inset},
                std::max(0.0, layer->cornerRadius - inset));
    setColor(cr, *layer->borderColor);
    cairo_set_line_width(cr, layer->borderWidth);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void drawWindow(cairo_t* cr, const SceneWindow& w) {
  const Rect f = w.frame;
  cairo_save(cr);
  cairo_rectangle(cr, f.x + 3, f.y + 3, f.width, f.height);  // a soft shadow
  cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
  cairo_fill(cr);
  cairo_rectangle(cr, f.x, f.y, f.width, f.height);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.62, 0.62, 0.62);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_rectangle(cr, f.x, f.y, f.width, std::min(kTitleBar, f.height));
  cairo_set_source_rgb(cr, 0.91, 0.91, 0.91);
  cairo_fill(cr);
  cairo_rectangle(cr, f.x, f.y, f.width, f.height);
  cairo_clip(cr);
  if (useFace(cr, fonts().title, 12)) {
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_text_extents_t ext;
    std::string title = sanitizeUtf8(w.title);
    cairo_text_extents(cr, title.c_str(), &ext);
    cairo_move_to(cr, f.x + (f.width - ext.x_advance) / 2, f.y + 15);
    cairo_show_text(cr, title.c_str());
  }

  const bool mono = useFace(cr, fonts().mono, 13);
  cairo_set_source_rgb(cr, 0.07, 0.07, 0.07);
  for (const auto& t : w.texts) {
    if (!mono) break;
    cairo_save(cr);
    cairo_rectangle(cr, t.clip.x, t.clip.y, t.clip.width, t.clip.height);
    cairo_clip(cr);
    double line = 0, col = 0;
    for (std::size_t i = 0; i < t.text.size(); ++i) {
      char16_t c = t.text[i];
      if (c == u'\n') {
        ++line, col = 0;
        continue;
      }
      std::u16string unit(1, c);
      if ((c & 0xFC00) == 0xD800 && i + 1 < t.text.size() && (t.text[i + 1] & 0xFC00) == 0xDC00) unit += t.text[i + 1];
      if ((c & 0xFC00) != 0xDC00 && c != u' ') {
        std::string utf8 = toUtf8(unit);
        cairo_move_to(cr, t.origin.x + col * t.cellWidth, t.origin.y + line * t.cellHeight + t.cellHeight * 0.78);
        cairo_show_text(cr, utf8.c_str());
      }
      ++col;
    }
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

}  // namespace

std::optional<Image> renderScreen(const ScreenScene& scene) {
  const double wd = scene.frame.width, ht = scene.frame.height;
  if (!std::isfinite(wd) || !std::isfinite(ht) || wd < 1 || ht < 1 || wd > 16384 || ht > 16384 ||
      wd * ht > static_cast<double>(kMaxImagePixels))
    return std::nullopt;
  const auto w = static_cast<int>(std::lround(wd)), h = static_cast<int>(std::lround(ht));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.80, 0.84, 0.88);
  cairo_paint(cr);
  if (scene.background && scene.background->valid()) {
    // The picture fills the screen; it is copied pixel by pixel, scaled to the screen's size.
    const Image& bg = *scene.background;
    cairo_surface_t* pic = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(bg.width),
                                                      static_cast<int>(bg.height));
    if (cairo_surface_status(pic) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(pic);
      unsigned char* data = cairo_image_surface_get_data(pic);
      const int stride = cairo_image_surface_get_stride(pic);
      for (std::int64_t y = 0; y < bg.height; ++y)
        for (std::int64_t x = 0; x < bg.width; ++x) {
          const std::uint8_t* p = bg.pixel(x, y);
          auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
          *out = 0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        }
      cairo_surface_mark_dirty(pic);
      cairo_save(cr);
      cairo_scale(cr, wd / static_cast<double>(bg.width), ht / static_cast<double>(bg.height));
      cairo_set_source_surface(cr, pic, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_surface_destroy(pic);
  }
  cairo_translate(cr, -scene.frame.x, -scene.frame.y);
  for (const auto& win : scene.windows) {
    if (!win.layer && !win.view) {
      drawWindow(cr, win);
      continue;
    }
    if (win.view && !win.view->subviews().empty()) {
      // A view tree: top-left coordinates from the panel's top-left corner, with a soft shadow.
      cairo_save(cr);
      const Rect f = win.frame;
      const double radius = win.view->layer() ? win.view->layer()->cornerRadius : 0;
      for (int i = 1; i <= 3; ++i) {
        cairo_new_path(cr);
        roundedRect(cr, {f.x - i + 1, f.y + i, f.width + 2 * i - 2, f.height + i}, radius + i);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.06);
        cairo_fill(cr);
      }
      cairo_translate(cr, f.x, f.y);
      drawView(cr, *win.view, Color{0, 0, 0, 1});
      cairo_restore(cr);
      continue;
    }
    // Panel content: bottom-left coordinates inside the panel's frame.
    cairo_save(cr);
    cairo_rectangle(cr, win.frame.x, win.frame.y, win.frame.width, win.frame.height);
    cairo_clip(cr);
    cairo_translate(cr, win.frame.x, win.frame.y + win.frame.height);
    cairo_scale(cr, 1, -1);
    if (win.layer) drawLayer(cr, *win.layer);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  Image img = Image::filled(w, h, 0, 0, 0);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t v = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(v >> 16);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v);
      p[3] = 255;
    }
  cairo_surface_destroy(surface);
  return img;
}

std::variant<Image, std::string> drawScreen(const ScreenScene& scene) {
  if (auto picture = renderScreen(scene)) return std::move(*picture);
  return std::string("the screen is too large to draw");
}

}  // namespace norv
