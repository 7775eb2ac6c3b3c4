#pragma once
// The drawing code loaded from a module on first use: the screens' drawing (Cairo), the demo and
// warm-up pictures and the card's text measurement (FreeType with the DejaVu faces). Cairo brings some
// twenty libraries with it; mapping and relocating them at start-up cost more than everything the
// observer does before its first answer, and most runs draw nothing for seconds.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/image.h"
#include "platform/screen_scene.h"
#include "platform/text_metrics.h"

namespace norv {

// The function a render module exports: the table below.
inline constexpr const char* kRenderModuleEntry = "norv_render_functions";

struct RenderFunctions {
  std::variant<Image, std::string> (*drawScreen)(const ScreenScene& scene);
  // At the default size, margin and spacing.
  std::optional<Image> (*renderTextLines)(std::int64_t width, std::int64_t height,
                                          const std::vector<std::string>& lines);
  std::optional<Image> (*renderWarmUpImage)();
  std::shared_ptr<const TextMetrics> (*makeTextMetrics)();
};

// The module's functions behind the calls the binary makes. The first call loads the module (once,
// whichever thread comes first); when it cannot be loaded, drawing fails with the reason, pictures
// are absent and text is measured with the fixed model, as when a font is missing.
class RenderModule {
 public:
  explicit RenderModule(std::string modulePath) : path_(std::move(modulePath)) {}

  std::variant<Image, std::string> drawScreen(const ScreenScene& scene);
  std::optional<Image> renderTextLines(std::int64_t width, std::int64_t height, const std::vector<std::string>& lines);
  std::optional<Image> renderWarmUpImage();
  // The FreeType metrics, loaded now; null when the module or a font cannot be loaded.
  std::shared_ptr<const TextMetrics> loadTextMetrics();
  // Metrics that call loadTextMetrics on their first measurement, and measure with the fixed model
  // when it gives none. `module` must outlive them.
  static std::shared_ptr<const TextMetrics> deferredTextMetrics(RenderModule& module);

 private:
  const RenderFunctions* functions();

  std::string path_;
  std::once_flag once_;
  const RenderFunctions* loaded_ = nullptr;  // the module is never unloaded
  std::string error_;
};

}  // namespace norv
