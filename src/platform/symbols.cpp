// The fixed table of symbol glyphs the views can show. Names are keys into this table and nothing
// else: no name ever reaches a file or a path.
#include <cmath>
#include <map>
#include <string>

#include "platform/ui_views.h"

namespace norv {
namespace {

Path polyline(std::initializer_list<Point> points, bool closed = false) {
  Path p;
  bool first = true;
  for (Point pt : points) {
    if (first) p.moveTo(pt);
    else p.lineTo(pt);
    first = false;
  }
  if (closed) p.close();
  return p;
}

// An arc of a circle as line segments, angles in degrees, 0 to the right, growing clockwise (y down).
Path arc(Point c, double r, double from, double to, bool closed = false) {
  Path p;
  const int steps = 24;
  for (int i = 0; i <= steps; ++i) {
    const double a = (from + (to - from) * i / steps) * M_PI / 180;
    Point pt{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    if (i == 0) p.moveTo(pt);
    else p.lineTo(pt);
  }
  if (closed) p.close();
  return p;
}

Path star(Point c, double r) {
  Path p;
  p.moveTo({c.x, c.y - r});
  p.quadCurveTo({c.x + r, c.y}, c);
  p.quadCurveTo({c.x, c.y + r}, c);
  p.quadCurveTo({c.x - r, c.y}, c);
  p.quadCurveTo({c.x, c.y - r}, c);
  p.close();
  return p;
}

std::map<std::string, SymbolGlyph, std::less<>> makeTable() {
  std::map<std::string, SymbolGlyph, std::less<>> t;
  t["list.bullet"] = {{{arc({0.12, 0.2}, 0.08, 0, 360, true), true},
                       {arc({0.12, 0.5}, 0.08, 0, 360, true), true},
                       {arc({0.12, 0.8}, 0.08, 0, 360, true), true},
                       {polyline({{0.32, 0.2}, {0.92, 0.2}})},
                       {polyline({{0.32, 0.5}, {0.92, 0.5}})},
                       {polyline({{0.32, 0.8}, {0.92, 0.8}})}}};
  t["power"] = {{{arc({0.5, 0.55}, 0.38, -50, 230)}, {polyline({{0.5, 0.06}, {0.5, 0.5}})}}};
  Path eye;
  eye.moveTo({0.04, 0.5});
  eye.quadCurveTo({0.96, 0.5}, {0.5, 0.08});
  eye.quadCurveTo({0.04, 0.5}, {0.5, 0.92});
  eye.close();
  t["eye.slash"] = {{{eye}, {arc({0.5, 0.5}, 0.13, 0, 360, true), true}, {polyline({{0.14, 0.1}, {0.86, 0.9}})}}};
  t["eye"] = {{{eye}, {arc({0.5, 0.5}, 0.13, 0, 360, true), true}}};
  t["sparkles"] = {{{star({0.42, 0.55}, 0.36), true}, {star({0.8, 0.2}, 0.16), true}}};
  t["checkmark"] = {{{polyline({{0.12, 0.55}, {0.4, 0.82}, {0.9, 0.2}})}}, 0.12};
  t["xmark"] = {{{polyline({{0.15, 0.15}, {0.85, 0.85}})}, {polyline({{0.85, 0.15}, {0.15, 0.85}})}}, 0.12};
  t["arrow.clockwise"] = {{{arc({0.5, 0.52}, 0.36, -60, 250)},
                           {polyline({{0.62, 0.1}, {0.7, 0.22}, {0.56, 0.3}})}}};
  t["wand.and.stars"] = {{{polyline({{0.1, 0.9}, {0.62, 0.38}})},
                          {star({0.72, 0.26}, 0.2), true},
                          {star({0.3, 0.2}, 0.12), true},
                          {star({0.84, 0.7}, 0.1), true}}};
  t["text.bubble"] = {{{polyline({{0.08, 0.12}, {0.92, 0.12}, {0.92, 0.7}, {0.4, 0.7}, {0.2, 0.9}, {0.22, 0.7},
                                  {0.08, 0.7}},
                                 true)},
                       {polyline({{0.24, 0.32}, {0.76, 0.32}})},
                       {polyline({{0.24, 0.5}, {0.6, 0.5}})}}};
  return t;
}

}  // namespace

const SymbolGlyph* findSymbol(std::string_view name) {
  static const auto table = makeTable();
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace norv
