#include "platform/linux/render_module.h"

#include "platform/linux/module_loader.h"

namespace norv {

namespace {

// Measures with the module's FreeType metrics once loaded, else with the fixed model.
class DeferredTextMetrics final : public TextMetrics {
 public:
  explicit DeferredTextMetrics(RenderModule& module) : module_(module) {}

  double width(std::u16string_view text, const Font& font) const override { return metrics().width(text, font); }
  std::vector<ShapedGlyph> shape(std::u16string_view text, const Font& font) const override {
    return metrics().shape(text, font);
  }
  double lineHeight(const Font& font) const override { return metrics().lineHeight(font); }
  double ascent(const Font& font) const override { return metrics().ascent(font); }

 private:
  const TextMetrics& metrics() const;

  RenderModule& module_;
  mutable std::once_flag once_;
  mutable std::shared_ptr<const TextMetrics> loaded_;
};

}  // namespace

const RenderFunctions* RenderModule::functions() {
  std::call_once(once_, [this] {
    std::string why;
    using Entry = const RenderFunctions* (*)();
    auto entry = reinterpret_cast<Entry>(moduleEntry(path_, kRenderModuleEntry, why));
    loaded_ = entry ? entry() : nullptr;
    if (!loaded_)
      error_ = "renderer unavailable: " + (why.empty() ? path_ + " has no " + kRenderModuleEntry : why);
  });
  return loaded_;
}

std::variant<Image, std::string> RenderModule::drawScreen(const ScreenScene& scene) {
  if (const RenderFunctions* f = functions()) return f->drawScreen(scene);
  return error_;
}

std::optional<Image> RenderModule::renderTextLines(std::int64_t width, std::int64_t height,
                                                   const std::vector<std::string>& lines) {
  if (const RenderFunctions* f = functions()) return f->renderTextLines(width, height, lines);
  return std::nullopt;
}

std::optional<Image> RenderModule::renderWarmUpImage() {
  if (const RenderFunctions* f = functions()) return f->renderWarmUpImage();
  return std::nullopt;
}

std::shared_ptr<const TextMetrics> RenderModule::loadTextMetrics() {
  const RenderFunctions* f = functions();
  return f ? f->makeTextMetrics() : nullptr;
}

std::shared_ptr<const TextMetrics> RenderModule::deferredTextMetrics(RenderModule& module) {
  return std::make_shared<DeferredTextMetrics>(module);
}

const TextMetrics& DeferredTextMetrics::metrics() const {
  std::call_once(once_, [this] {
    loaded_ = module_.loadTextMetrics();
    if (!loaded_) loaded_ = std::make_shared<ModelTextMetrics>();
  });
  return *loaded_;
}

}  // namespace norv
