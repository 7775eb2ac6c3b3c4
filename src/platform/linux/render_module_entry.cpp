// The module the binary loads on its first drawing or text measurement: the Cairo screen renderer
// and the FreeType text code, so that only this module needs their libraries. The rest of the code it
// calls (views, layers, text helpers) is the binary's own, which exports it.
#include "platform/linux/freetype_text_metrics.h"
#include "platform/linux/render_module.h"
#include "platform/linux/scene_renderer.h"
#include "platform/linux/text_renderer.h"

namespace {

std::optional<norv::Image> textLines(std::int64_t width, std::int64_t height, const std::vector<std::string>& lines) {
  return norv::renderTextLines(width, height, lines);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const norv::RenderFunctions* norv_render_functions() {
  static const norv::RenderFunctions functions{&norv::drawScreen, &textLines, &norv::renderWarmUpImage,
                                               &norv::makeFreeTypeTextMetrics};
  return &functions;
}
